/*
 * Sorts a station's time-stamped rows into 10-minute, hourly, daily or monthly intervals and emits
 * one row of statistics per interval. Each row has a row count and completeness, then for each
 * column either mean, min and max; a sum; a max; a vector mean with calm share and optional
 * sixteen point shares; or the value at a paired column's maximum. The caller calls BeginStation,
 * then Add for each row, then Finish. Add flushes the open interval when a row falls in another
 * one, and emits empty rows for the intervals in between. Header's column names follow the same
 * branch order that Flush uses to fill cells_.
 */
#include "summary.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "clock.h"

namespace ravelo::analysis {

// Only the four exact texts are accepted; any other text leaves *every unchanged.
bool ParseEvery(std::string_view text, Every* every) {
  if (text == "10min") *every = Every::k10min;
  else if (text == "1h") *every = Every::k1h;
  else if (text == "1d") *every = Every::k1d;
  else if (text == "1mo") *every = Every::k1mo;
  else return false;
  return true;
}

// Accepts exactly "hh:mm" with two digits each, so "7:00" fails, and "06:30" gives 23400 seconds.
bool ParseDayStart(std::string_view text, int32_t* seconds) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 23 || minutes > 59) return false;
  *seconds = hours * 3600 + minutes * 60;
  return true;
}

namespace {
// Rounds toward negative infinity, unlike C++ division: FloorDiv(-1, 600) is 0 - 1 = -1, so the
// time -1 falls in [-600, 0).
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t MonthStart(int year, int month, int32_t dayStart) {
  return DaysFromCivil(year, month, 1) * 86400 + dayStart;
}
}  // namespace

// With labelEnd and hourly intervals, t = 3600 becomes 3599 and gives [0, 3600). Without labelEnd,
// the same time gives [3600, 7200).
void IntervalOf(const IntervalRule& rule, int64_t t, int64_t* start, int64_t* end) {
  if (rule.labelEnd) --t;  // (start, end]: a time on a boundary closes the interval before it
  switch (rule.every) {
    case Every::k10min:
    case Every::k1h: {
      const int64_t length = rule.every == Every::k10min ? 600 : 3600;
      *start = FloorDiv(t, length) * length;
      *end = *start + length;
      return;
    }
    // With a day start of 32400, the time 30000 gives FloorDiv(-2400, 86400) = -1, so the interval
    // starts at -54000 and ends at 32400: a time before the day start belongs to the day before.
    case Every::k1d:
      *start = FloorDiv(t - rule.dayStart, 86400) * 86400 + rule.dayStart;
      *end = *start + 86400;
      return;
    // The day is taken after subtracting the day start, so a time on the 1st before the day start
    // belongs to the month before.
    case Every::k1mo: {
      int year, month, day;
      CivilFromDays(FloorDiv(t - rule.dayStart, 86400), &year, &month, &day);
      *start = MonthStart(year, month, rule.dayStart);
      *end = month == 12 ? MonthStart(year + 1, 1, rule.dayStart)
                         : MonthStart(year, month + 1, rule.dayStart);
      return;
    }
  }
}

Summary::Summary(const IntervalRule& rule, std::vector<SummaryColumn> columns, bool shares,
                 char separator)
    : rule_(rule), columns_(std::move(columns)), shares_(shares), separator_(separator) {
  acc_.resize(columns_.size());
  newMax_.resize(columns_.size());
}

// With '_' as separator, the spaces in statistic names are replaced too, so label "w" gives
// "w_vector_mean" and "w_share_NNE".
std::vector<std::string> Summary::Header() const {
  std::vector<std::string> header = {"rows", "completeness"};
  auto add = [&](const SummaryColumn& c, std::string stat) {
    if (separator_ == '_') {
      for (char& ch : stat) ch = ch == ' ' ? '_' : ch;
    }
    header.push_back(c.label + separator_ + stat);
  };
  for (const SummaryColumn& c : columns_) {
    // paired is tested first, so a paired column gets only its "at max" cell, whatever its kind.
    if (c.paired >= 0) {
      add(c, "at max");
    } else if (!c.known || c.kind == Kind::kInstantaneous) {
      add(c, "mean");
      add(c, "min");
      add(c, "max");
    } else if (c.kind == Kind::kAccumulated) {
      add(c, "sum");
    } else if (c.kind == Kind::kMaximum) {
      add(c, "max");
    } else {
      add(c, "vector mean");
      add(c, "calm");
      if (shares_) {
        for (const char* point : kCompassPoints16) add(c, std::string("share ") + point);
      }
    }
  }
  return header;
}

// step is the recording interval in seconds and is used for completeness. An interval still open
// from the station before is dropped unless Finish was called first.
void Summary::BeginStation(int64_t step) {
  step_ = step;
  open_ = false;
}

namespace {
// A plain decimal number ("16.3", "-0.50", "7"): its value and the digits
// after its point.
bool ReadNumber(std::string_view text, double* value, int* decimals) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // In fixed format, exponents such as "1e3" are rejected, and the whole text must be used, so "
  // 5" also fails. "-0.50" gives 2 decimals.
  const auto r = std::from_chars(begin, end, *value, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != end) return false;
  const size_t point = text.find('.');
  *decimals = point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
  return true;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // No "-0.0": a value that rounds to zero is written as zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}
}  // namespace

bool Summary::Add(int64_t time, const std::string_view* values, const Emit& emit) {
  int64_t start, end;
  IntervalOf(rule_, time, &start, &end);
  if (open_ && start != start_) {
    if (!Flush(emit)) return false;
    // Every interval between the one before and this one gets its row:
    // no rows, completeness 0, no statistics.
    for (;;) {
      int64_t next, nextEnd;
      // Under labelEnd, IntervalOf subtracts one, so end_ + 1 is needed to reach the next
      // interval. With end_ = 7200 hourly, 7201 gives [7200, 10800).
      IntervalOf(rule_, rule_.labelEnd ? end_ + 1 : end_, &next, &nextEnd);
      if (next >= start) break;
      Open(next, nextEnd);
      if (!Flush(emit)) return false;
    }
  }
  if (!open_) Open(start, end);
  // Every row counts towards completeness, even one whose cells are all empty.
  ++rows_;
  for (size_t i = 0; i < columns_.size(); ++i) {
    // newMax_ is cleared for each row, so a paired column takes this row's text only when its
    // maximum rose on this row.
    newMax_[i] = 0;
    const std::string_view text = values[i];
    if (text.empty()) continue;
    const SummaryColumn& c = columns_[i];
    Acc& a = acc_[i];
    if (c.paired >= 0) continue;  // taken below, from the maximum's row
    if (c.known && c.kind == Kind::kDirection) {
      double degrees;
      int decimals;
      if (c.value == Value::kCompass) {
        degrees = CompassDegrees(text);
        if (degrees < 0) continue;
      } else if (!ReadNumber(text, &degrees, &decimals)) {
        continue;
      }
      ++a.directions;
      // Only a compass CALM counts as calm. A numeric 0 from a degree column is a northward
      // direction.
      if (c.value == Value::kCompass && degrees == 0) {
        ++a.calm;
        continue;
      }
      const double radians = degrees * M_PI / 180;
      a.sumSin += std::sin(radians);
      a.sumCos += std::cos(radians);
      // The bin is the rounded bearing modulo 16: 350 / 22.5 = 15.56 rounds to 16, which is bin 0
      // (N). 11.25 gives 0.5, which lround rounds away from zero to bin 1 (NNE).
      ++a.share[static_cast<int>(std::lround(degrees / 22.5)) % 16];
      continue;
    }
    double v;
    int decimals;
    if (!ReadNumber(text, &v, &decimals)) continue;
    if (a.count == 0 || v < a.min) a.min = v;
    // Only a strictly greater value sets newMax_, so on a tie the row that reached the maximum
    // first keeps its paired value.
    if (a.count == 0 || v > a.max) {
      a.max = v;
      newMax_[i] = 1;
    }
    ++a.count;
    a.sum += v;
    if (decimals > a.decimals) a.decimals = decimals;
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    const int p = columns_[i].paired;
    // p is an index into columns_, not a mode number. An empty paired cell on the maximum's row is
    // stored as empty.
    if (p >= 0 && newMax_[p]) acc_[i].atMax.assign(values[i]);
  }
  return true;
}

void Summary::Open(int64_t start, int64_t end) {
  open_ = true;
  start_ = start;
  end_ = end;
  rows_ = 0;
  for (Acc& a : acc_) a = Acc{};
}

bool Summary::Finish(const Emit& emit) { return !open_ || Flush(emit); }

bool Summary::Flush(const Emit& emit) {
  open_ = false;
  cells_.clear();
  cells_.push_back(std::to_string(rows_));
  // For example, 8 rows with a 60-second step in a 600-second interval give 8 × 60 / 600 =
  // "0.800".
  cells_.push_back(step_ > 0 ? Fixed(static_cast<double>(rows_) * step_ / (end_ - start_), 3) : "");
  for (size_t i = 0; i < columns_.size(); ++i) {
    const SummaryColumn& c = columns_[i];
    const Acc& a = acc_[i];
    auto number = [&](double v, int decimals) { cells_.push_back(a.count > 0 ? Fixed(v, decimals) : ""); };
    if (c.paired >= 0) {
      cells_.push_back(a.atMax);
    } else if (!c.known || c.kind == Kind::kInstantaneous) {
      // The mean gets one more decimal than its inputs: 16.3 and 16.4 give "16.35".
      number(a.count > 0 ? a.sum / a.count : 0, a.decimals + 1);
      number(a.min, a.decimals);
      number(a.max, a.decimals);
    } else if (c.kind == Kind::kAccumulated) {
      number(a.sum, a.decimals);
    } else if (c.kind == Kind::kMaximum) {
      number(a.max, a.decimals);
    } else {
      const int64_t moving = a.directions - a.calm;
      const double length = std::hypot(a.sumSin, a.sumCos);
      // A resultant length of almost nothing counts as no direction: one N and one S give sums of
      // 0 and an empty cell.
      if (moving > 0 && length > 1e-9 * moving) {
        double degrees = std::atan2(a.sumSin, a.sumCos) * 180 / M_PI;
        if (degrees < 0) degrees += 360;
        std::string text = Fixed(degrees, 1);
        // A mean of 359.96 rounds to "360.0" and is written as "0.0".
        cells_.push_back(text == "360.0" ? "0.0" : text);
      } else {
        cells_.push_back("");  // all calm, or directions that cancel out
      }
      // The calm share and the point shares divide by every counted direction, calm included.
      cells_.push_back(a.directions > 0 ? Fixed(static_cast<double>(a.calm) / a.directions, 3) : "");
      if (shares_) {
        for (int s = 0; s < 16; ++s) {
          cells_.push_back(a.directions > 0 ? Fixed(static_cast<double>(a.share[s]) / a.directions, 3)
                                            : "");
        }
      }
    }
  }
  // The row's time is the interval's end under labelEnd, and its start otherwise.
  return emit(rule_.labelEnd ? end_ : start_, cells_);
}

}  // namespace ravelo::analysis
