// The facts of ravelo report, gathered row by row: nothing grows with the
// number of rows but the day counts and the day summaries (a few hundred
// bytes a day) and the longest gaps (at most twice kKeptGaps at a time).
#include "report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "clock.h"

namespace ravelo::report {
namespace {

using analysis::Kind;
using analysis::Value;

// Gathers a station's report facts in one pass while the table reader pushes rows to it. Begin
// keeps the column list; BeginStation appends a Station and lays out its day counts, chart bins or
// sum slots, channels, wind roses and two analysis::Summary instances (daily and monthly). Row
// feeds every one of these per row, Conflict counts rows that share a time, and EndStation closes
// open runs, flushes the summaries and turns the counters into Problems. Row, Conflict, EndStation
// and the emit callbacks all write to facts_.stations.back(), so each station's rows must arrive
// between its own BeginStation and EndStation. The text helpers at the end format times and
// durations for the page and the JSON.
constexpr int64_t kDay = 86400;

// Division rounding towards minus infinity, so that times before 1970 land in the right day:
// FloorDiv(-1, 86400) is 0 - 1 = -1, where plain division would give 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A running month number, year * 12 + (month - 1). A time on 2024-05-20 gives 2024 * 12 + 4 =
// 24292, and consecutive months differ by exactly one, so the difference of two indexes is a slot
// offset.
int64_t MonthIndex(int64_t t) {
  int y, m, d;
  analysis::CivilFromDays(FloorDiv(t, kDay), &y, &m, &d);
  return int64_t{y} * 12 + (m - 1);
}

// A number as export writes it; false for a text.
bool ParseNumber(std::string_view text, double* value, int* decimals) {
  const char* end = text.data() + text.size();
  // Only fixed notation is accepted, and the whole text must be consumed: "12.5x" fails because
  // r.ptr stops before the end. Empty text also fails. A leading '+' is not accepted by
  // std::from_chars.
  const auto r = std::from_chars(text.data(), end, *value, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != end) return false;
  // Decimals are counted as written: "12.50" gives 2, "7" gives 0, "-3.0" gives 1. The caller
  // keeps the largest count seen so that values print with the data's own precision.
  const size_t dot = text.find('.');
  *decimals = dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  return true;
}

// The mode numbers whose channels get the least-squares trend and the minimum check in EndStation.
bool IsVoltage(int mode) { return mode == 0 || (mode >= 64 && mode <= 68); }

// Where a reading of zero is the normal state for hours (calm, night).
bool ZeroIsNormal(int mode) {
  // For these modes a zero reading does not start a flat run in Row, so a long stretch of zeros is
  // never reported as stuck.
  return mode == 20 || mode == 22 || mode == 25 || mode == 28 || mode == 56;
}

// The plausible range of a mode's values.
bool PlausibleRange(int mode, double* low, double* high) {
  // Returns false for any other mode, which leaves Channel::hasRange false and skips the range
  // check for that channel entirely.
  switch (mode) {
    case 4: case 5: case 6: *low = -60; *high = 70; return true;   // °C
    case 8: *low = 0; *high = 100; return true;                    // %
    case 52: *low = 500; *high = 1100; return true;                // hPa
    case 20: case 22: case 25: case 28: *low = 0; *high = 90; return true;  // m/s
    case 56: *low = 0; *high = 1.6; return true;                   // kW/m²
    // The upper bound is effectively unlimited, so only negative values are flagged for these
    // modes.
    case 38: case 60: *low = 0; *high = 1e300; return true;        // no negative sums
    case 72: case 73: case 74: *low = 0; *high = 360; return true;  // °
    default: return false;
  }
}

// The mean wind speed that goes with a direction.
int SpeedModeOf(int directionMode) {
  // Returns -1 for any other direction mode; the rose's speed search then compares channel modes
  // against -1.
  switch (directionMode) {
    case 21: case 72: return 20;
    case 29: case 74: return 28;
    default: return -1;
  }
}

}  // namespace

// Class limits in m/s: a speed below 2 falls in class 0, from 2 to below 4 in class 1, and 8 or
// more in class 4 (kSpeedClasses - 1).
const double kSpeedLimits[kSpeedClasses - 1] = {2, 4, 6, 8};

int64_t Station::ExpectedOn(int64_t day) const {
  const int64_t step = info.step;
  // Without a known step no rows can be expected; the completeness cell is then left empty by
  // BeginStation's lambda.
  if (step <= 0) return 0;
  // The day is clipped to the station's first and last row, so days at either end expect only the
  // rows inside the recorded period.
  const int64_t lo = std::max(day * kDay, info.first);
  const int64_t hi = std::min(day * kDay + kDay - 1, info.last);
  if (lo > hi) return 0;
  // k0 and k1 are the first and last multiples of step after info.first that fall in [lo, hi]; lo
  // is never before info.first, so the integer division here is a floor. Example: first = 600,
  // step 600, last = 87000. Day 0: k0 = 0, k1 = 85799 / 600 = 142, so 143 rows. Day 1: lo = 86400,
  // k0 = 86399 / 600 = 143, k1 = 86400 / 600 = 144, so 2 rows.
  const int64_t k0 = (lo - info.first + step - 1) / step;
  const int64_t k1 = (hi - info.first) / step;
  return std::max<int64_t>(0, k1 - k0 + 1);
}

// Only keeps the columns; every station built later shares this list, and Row indexes values[] by
// each channel's column.
bool Collector::Begin(const std::vector<cli::StreamColumn>& columns) {
  columns_ = columns;
  return true;
}

bool Collector::BeginStation(const cli::StreamStation& station) {
  facts_.stations.emplace_back();
  Station& s = facts_.stations.back();
  s.info = station;
  // The 60-second fallback is used only to lay out chart bins when the station has no step; gap
  // detection in Row still uses the station's own step.
  const int64_t step = station.step > 0 ? station.step : 60;
  s.firstDay = FloorDiv(station.first, kDay);
  const int64_t days = FloorDiv(station.last, kDay) - s.firstDay + 1;
  // One counter per calendar day between the first and the last row, at least one even for an
  // empty or reversed period.
  s.dayRows.assign(static_cast<size_t>(std::max<int64_t>(days, 1)), 0);
  // The span includes one step past the last row, so the final row gets a bin of its own.
  const int64_t span = std::max<int64_t>(station.last - station.first + step, step);
  s.binStart = station.first;
  // The bin width is the span divided over kChartColumns, rounded up, but never narrower than one
  // step. Example: 30 days at step 600 give a span of 2592000 s, a width of 2880 s and 900 bins;
  // one day at step 600 gives 96 s, raised to 600, so 144 bins of one row each.
  s.binWidth = std::max<int64_t>(step, (span + kChartColumns - 1) / kChartColumns);
  // Rounded up, so the bins cover the whole span; Row clamps any bin index into this count.
  s.bins = static_cast<int>((span + s.binWidth - 1) / s.binWidth);
  // Periods longer than 400 days get monthly rather than daily bar slots, keeping the sums vector
  // short.
  s.monthlySums = days > 400;
  s.firstMonth = MonthIndex(station.first);
  // The number of bar slots: the months touched from the first to the last row, or else one per
  // day.
  const size_t sumSlots = s.monthlySums
                              ? static_cast<size_t>(MonthIndex(station.last) - s.firstMonth + 1)
                              : s.dayRows.size();

  std::vector<analysis::SummaryColumn> summaryColumns(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    const cli::StreamColumn& col = columns_[i];
    Channel c;
    c.column = i;
    c.label = col.label;
    c.mode = col.mode;
    c.unit = col.unit;
    c.key = col.mode != nullptr ? col.mode->key : col.label;
    analysis::SummaryColumn& sc = summaryColumns[i];
    sc.label = col.label;
    if (col.mode != nullptr) {
      const analysis::Mode* m = col.mode;
      // The chart kind is chosen in order: a time of day gets no chart even if its kind is
      // accumulated, then accumulated values get bars, then directions or compass texts get
      // direction dots; everything else stays kLine.
      if (m->value == Value::kTimeOfDay) {
        c.chart = ChartKind::kNone;
      } else if (m->kind == Kind::kAccumulated) {
        c.chart = ChartKind::kBars;
      } else if (m->kind == Kind::kDirection || m->value == Value::kCompass) {
        c.chart = ChartKind::kDirection;
      }
      // Fills rangeLow and rangeHigh only for modes listed in PlausibleRange.
      c.hasRange = PlausibleRange(m->mode, &c.rangeLow, &c.rangeHigh);
      c.voltage = IsVoltage(m->mode);
      sc.known = true;
      sc.kind = m->kind;
      sc.value = m->value;
      if (m->pairedWith >= 0) {
        // Searches the earlier columns only, nearest first, for the column of the paired mode; a
        // later column can never be the pair.
        for (size_t k = i; k-- > 0;) {
          if (columns_[k].mode != nullptr && columns_[k].mode->mode == m->pairedWith) {
            sc.paired = static_cast<int>(k);
            break;
          }
        }
        // When no earlier column has the paired mode, the column is summarised as a plain maximum
        // instead.
        if (sc.paired < 0) sc.kind = Kind::kMaximum;
      }
    }
    // Only the storage the chart needs is allocated: sums for bars, bins for lines and directions,
    // nothing for kNone.
    if (c.chart == ChartKind::kBars) {
      c.sums.assign(sumSlots, 0);
      c.sumHas.assign(sumSlots, 0);
    } else if (c.chart != ChartKind::kNone) {
      c.bins.assign(static_cast<size_t>(s.bins), Bin{});
    }
    s.channels.push_back(std::move(c));
  }
  // A wind rose for each direction of the wind (not of a maximum's).
  for (size_t i = 0; i < s.channels.size(); ++i) {
    const analysis::Mode* m = s.channels[i].mode;
    // Only channels whose kind is kDirection get a rose; a channel with compass values but another
    // kind gets direction dots but no rose.
    if (m == nullptr || m->kind != Kind::kDirection) continue;
    WindRose rose;
    rose.direction = i;
    const int want = SpeedModeOf(m->mode);
    // The first channel whose mode number equals the wanted speed mode is taken; speed stays -1
    // when none matches.
    for (size_t k = 0; k < s.channels.size() && rose.speed < 0; ++k) {
      if (s.channels[k].mode != nullptr && s.channels[k].mode->mode == want) rose.speed = static_cast<int>(k);
    }
    s.roses.push_back(rose);
  }

  // The day summaries, and which channel and statistic each cell is.
  summary_ = std::make_unique<analysis::Summary>(analysis::IntervalRule{analysis::Every::k1d, false, 0},
                                                 summaryColumns, false, ' ');
  // Both summaries are restarted for each station, so day and month cells never mix stations.
  summary_->BeginStation(station.step);
  monthly_ = std::make_unique<analysis::Summary>(
      analysis::IntervalRule{analysis::Every::k1mo, false, 0}, summaryColumns, false, ' ');
  monthly_->BeginStation(station.step);
  // The first two cells of every summary row are the row count and completeness, with channel -1;
  // the HTML table reads cell i's statistic from dailyStats[i], so the names pushed below must
  // follow the cells each summary writes per column.
  s.dailyStats = {"rows", "completeness"};
  s.dailyChannel = {-1, -1};
  for (size_t i = 0; i < summaryColumns.size(); ++i) {
    const analysis::SummaryColumn& c = summaryColumns[i];
    auto add = [&](const char* stat) {
      s.dailyStats.push_back(stat);
      s.dailyChannel.push_back(static_cast<int>(i));
    };
    // A paired column has one cell; unknown and instantaneous columns three; accumulated and
    // maximum columns one; any other kind (directions) two.
    if (c.paired >= 0) {
      add("at max");
    } else if (!c.known || c.kind == Kind::kInstantaneous) {
      add("mean");
      add("min");
      add("max");
    } else if (c.kind == Kind::kAccumulated) {
      add("sum");
    } else if (c.kind == Kind::kMaximum) {
      add("max");
    } else {
      add("vector mean");
      add("calm");
    }
  }
  // Completeness as the strip has it: of the rows expected between the
  // first and the last row (a download that ends at 00:10 has a full last
  // day of one row or two, not of 0.7 %).
  auto completeness = [](const Station& st, int64_t from, int64_t to, std::string* cell) {
    int64_t expected = 0, present = 0;
    // Whole days from the day of from up to, but not including, the day of to; a day outside
    // dayRows adds its expected rows but none present.
    for (int64_t day = FloorDiv(from, kDay); day < FloorDiv(to, kDay); ++day) {
      expected += st.ExpectedOn(day);
      const int64_t i = day - st.firstDay;
      if (i >= 0 && i < static_cast<int64_t>(st.dayRows.size())) present += st.dayRows[static_cast<size_t>(i)];
    }
    // With nothing expected (no step, or a period outside the recorded one) the cell keeps
    // whatever the summary put there.
    if (expected <= 0) return;
    char text[32];
    // A share with three decimals, for example 143 present of 144 expected gives "0.993"; it can
    // exceed 1 when rows arrive more often than the step.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(present) / static_cast<double>(expected));
    *cell = text;
  };
  // Called by the daily summary for each finished day, label being the day's start; completeness
  // overwrites cell 1 of the stored row.
  emit_ = [this, completeness](int64_t label, const std::vector<std::string>& cells) {
    Station& st = facts_.stations.back();
    st.daily.push_back(DayRow{label, cells});
    // The day runs from label to label + kDay, so exactly one day is counted.
    completeness(st, label, label + kDay, &st.daily.back().cells[1]);
    return true;
  };
  emitMonth_ = [this, completeness](int64_t label, const std::vector<std::string>& cells) {
    Station& st = facts_.stations.back();
    st.monthly.push_back(DayRow{label, cells});
    int y, m, d;
    analysis::CivilFromDays(FloorDiv(label, kDay), &y, &m, &d);
    // The month ends at the first of the next month; December rolls over to January of the next
    // year.
    const int64_t end = analysis::DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) * kDay;
    completeness(st, label, end, &st.monthly.back().cells[1]);
    return true;
  };
  // Reset per station, so the first row of a new station never forms a gap with the previous
  // station's last row.
  havePrevious_ = false;
  return true;
}

// Every gap is counted and its missing rows summed, but only the longest are stored: each time 2 *
// kKeptGaps accumulate, nth_element moves the kKeptGaps longest to the front and the rest are
// dropped. Order among equal lengths is settled only by the sort in EndStation.
void Collector::AddGap(Station& s, const Gap& gap) {
  ++s.gapCount;
  s.missingRows += gap.missing;
  s.gaps.push_back(gap);
  if (s.gaps.size() >= 2 * kKeptGaps) {
    std::nth_element(s.gaps.begin(), s.gaps.begin() + kKeptGaps, s.gaps.end(),
                     [](const Gap& a, const Gap& b) { return a.length > b.length; });
    s.gaps.resize(kKeptGaps);
  }
}

// c must be an element of s.channels: its index is taken from the pointer difference.
void Collector::CloseRun(Station& s, Channel& c) {
  // A run counts as flat only when it lasts at least options_.flatSeconds from its first to its
  // last row; shorter runs are simply closed.
  if (c.runOpen && c.runLast - c.runFirst >= options_.flatSeconds) {
    Problem p;
    p.kind = "flat";
    p.channel = static_cast<int>(&c - s.channels.data());
    p.from = c.runFirst;
    p.to = c.runLast;
    p.text = c.runText;
    s.problems.push_back(p);
  }
  // Always cleared, so the next value starts a fresh run.
  c.runOpen = false;
}

bool Collector::Row(int64_t time, const std::string_view* values) {
  Station& s = facts_.stations.back();
  const int64_t step = s.info.step;
  ++s.rows;
  // The day index relative to the station's first day; rows outside the laid-out days are counted
  // in rows but not per day.
  const int64_t day = FloorDiv(time, kDay) - s.firstDay;
  if (day >= 0 && day < static_cast<int64_t>(s.dayRows.size())) ++s.dayRows[static_cast<size_t>(day)];
  // A gap needs at least two steps between consecutive rows; rows that go back in time or repeat a
  // time never make one.
  if (havePrevious_ && step > 0 && time - previous_ >= 2 * step) {
    Gap g;
    g.before = previous_;
    g.after = time;
    g.from = previous_ + step;
    // Missing rows are the step times strictly between the two rows. Example at step 600: a
    // difference of 1800 gives 3 - 1 = 2 missing rows (from 00:10 to 00:20); a difference of 1500
    // gives 2 - 0 = 2 as well.
    g.missing = static_cast<uint64_t>((time - previous_) / step - ((time - previous_) % step == 0 ? 1 : 0));
    g.length = static_cast<int64_t>(g.missing) * step;
    // The last missing time, one step before from + length: with two missing rows at 600 s, from
    // 00:10 gives to 00:20.
    g.to = g.from + g.length - step;
    AddGap(s, g);
  }
  // Any pause longer than two steps, and at least 60 s, breaks every channel's flat run, so a run
  // never bridges missing data.
  const int64_t gapLimit = std::max<int64_t>(2 * step, 60);
  const bool brokenRun = havePrevious_ && time - previous_ > gapLimit;
  previous_ = time;
  havePrevious_ = true;

  // The bin uses integer division; clamping keeps rows before binStart or past the last bin in the
  // outermost bins.
  int64_t bin = (time - s.binStart) / s.binWidth;
  bin = std::clamp<int64_t>(bin, 0, s.bins - 1);
  // The bar slot is the month offset for long periods and otherwise the day offset.
  int64_t slot = s.monthlySums ? MonthIndex(time) - s.firstMonth : day;

  for (Channel& c : s.channels) {
    const std::string_view v = values[c.column];
    if (brokenRun) CloseRun(s, c);
    // An empty value or an uncharted channel ends its run and contributes to no statistic.
    if (v.empty() || c.chart == ChartKind::kNone) {
      CloseRun(s, c);
      continue;
    }
    double x = 0;
    int decimals = 0;
    bool calm = false;
    // Compass texts are converted to degrees; a negative result marks text that is not a compass
    // point and the value is skipped.
    if (c.chart == ChartKind::kDirection && c.mode != nullptr && c.mode->value == Value::kCompass) {
      x = analysis::CompassDegrees(v);
      if (x < 0) {
        CloseRun(s, c);
        continue;
      }
      // A compass value of zero is taken as calm: it counts in the bin but not in the vector sums,
      // and it never starts a flat run.
      calm = x == 0;
    } else if (!ParseNumber(v, &x, &decimals)) {
      CloseRun(s, c);
      continue;
    }
    // Whole period.
    if (c.count == 0 || x < c.min) {
      c.min = x;
      c.minTime = time;
    }
    if (c.count == 0 || x > c.max) {
      c.max = x;
      c.maxTime = time;
    }
    ++c.count;
    c.sum += x;
    // The widest precision seen sets how totals, ranges and means are printed for the channel.
    c.decimals = std::max(c.decimals, decimals);
    // The chart.
    if (c.chart == ChartKind::kBars) {
      // Values outside the laid-out slots are counted in the channel's totals but not in any bar.
      if (slot >= 0 && slot < static_cast<int64_t>(c.sums.size())) {
        c.sums[static_cast<size_t>(slot)] += x;
        c.sumHas[static_cast<size_t>(slot)] = 1;
      }
    } else {
      // bin was clamped above, so the index is always inside bins for these chart kinds.
      Bin& b = c.bins[static_cast<size_t>(bin)];
      if (b.count == 0 || x < b.min) b.min = x;
      if (b.count == 0 || x > b.max) b.max = x;
      ++b.count;
      b.sum += x;
      // Directions also sum unit vectors, so the chart can take a vector mean per bin; averaging
      // degrees directly would put 350 and 10 at 180.
      if (c.chart == ChartKind::kDirection) {
        if (calm) {
          ++b.calm;
        } else {
          b.sumSin += std::sin(x * M_PI / 180);
          b.sumCos += std::cos(x * M_PI / 180);
        }
      }
    }
    // Out of range.
    if (c.hasRange && (x < c.rangeLow || x > c.rangeHigh)) {
      // The first out-of-range value fixes the start and the first worst value; later ones move
      // outLast and replace the worst only when farther from the middle of the range.
      if (c.outCount++ == 0) {
        c.outFirst = time;
        c.outWorst = x;
      }
      c.outLast = time;
      const double mid = (c.rangeLow + c.rangeHigh) / 2;
      if (std::fabs(x - mid) > std::fabs(c.outWorst - mid)) c.outWorst = x;
    }
    // A voltage's trend.
    if (c.voltage) {
      // The trend sums use t in days since the station's first row, so EndStation's slope is per
      // day.
      const double t = static_cast<double>(time - s.info.first) / kDay;
      c.st += t;
      c.sv += x;
      c.stt += t * t;
      c.stv += t * x;
    }
    // One value for hours: a stuck sensor (not for sums such as rain).
    // Nor for compass points: a steady wind keeps one of the sixteen for hours.
    const bool accumulated = c.mode != nullptr && c.mode->kind == Kind::kAccumulated;
    const bool compass = c.mode != nullptr && c.mode->value == Value::kCompass;
    // Accumulated values and compass points are never checked for flat runs.
    if (accumulated || compass) continue;
    // A calm reading, or a zero in a ZeroIsNormal mode, is a normal rest and does not start a run.
    const bool normalRest = calm || (c.mode != nullptr && ZeroIsNormal(c.mode->mode) && x == 0);
    // Runs compare the text as written, so "12.0" and "12.00" count as different values.
    if (c.runOpen && v == c.runText) {
      c.runLast = time;
    } else {
      CloseRun(s, c);
      // After a change, a new run starts at this row unless the value is a normal rest.
      if (!normalRest) {
        c.runOpen = true;
        c.runText.assign(v);
        c.runFirst = c.runLast = time;
      }
    }
  }
  // The wind roses.
  for (WindRose& rose : s.roses) {
    const Channel& d = s.channels[rose.direction];
    const std::string_view v = values[d.column];
    // Roses recompute the direction from the raw text; d.mode is set because roses are made only
    // for channels with a mode.
    if (v.empty()) continue;
    double degrees = -1;
    int decimals;
    if (d.mode->value == Value::kCompass) {
      degrees = analysis::CompassDegrees(v);
    } else if (!ParseNumber(v, &degrees, &decimals)) {
      degrees = -1;
    }
    // Unparsable or negative directions are not counted in the rose's total.
    if (degrees < 0) continue;
    ++rose.total;
    // Only a compass zero counts as calm; a numeric 0 is a north reading.
    if (degrees == 0 && d.mode->value == Value::kCompass) {
      ++rose.calm;
      continue;
    }
    // Sectors of 22.5 degrees centred on the sixteen points: 350 gives lround(15.56) = 16, which
    // wraps to 0; 11.25 rounds half away from zero to sector 1.
    const int sector = static_cast<int>(std::lround(degrees / 22.5)) % 16;
    // The extra class kSpeedClasses holds directions without a speed channel or with an unparsable
    // speed.
    int speedClass = kSpeedClasses;  // unknown
    if (rose.speed >= 0) {
      double speed;
      if (ParseNumber(values[s.channels[static_cast<size_t>(rose.speed)].column], &speed, &decimals)) {
        // The class is the number of limits at or below the speed: 5.3 passes 2 and 4 but not 6,
        // so class 2; exactly 8 reaches class 4.
        speedClass = 0;
        while (speedClass < kSpeedClasses - 1 && speed >= kSpeedLimits[speedClass]) ++speedClass;
      }
    }
    ++rose.counts[sector][speedClass];
  }
  // Both summaries see every row; && stops at the first failure, so the monthly one is not fed
  // once the daily one fails.
  return summary_->Add(time, values, emit_) && monthly_->Add(time, values, emitMonth_);
}

// Conflict records only the first duplicate time as a problem, with both files and lines; the
// total count is filled in by EndStation.
void Collector::Conflict(int64_t time, const std::string& keptPath, uint64_t keptLine,
                         const std::string& otherPath, uint64_t otherLine) {
  Station& s = facts_.stations.back();
  if (s.duplicates++ == 0) {
    Problem p;
    p.kind = "duplicate";
    p.from = p.to = time;
    p.path = keptPath;
    p.line = keptLine;
    p.path2 = otherPath;
    p.line2 = otherLine;
    s.problems.push_back(p);
  }
}

// Must run once after the station's last row and before the next BeginStation, since it finishes
// the summaries that BeginStation replaces.
bool Collector::EndStation() {
  Station& s = facts_.stations.back();
  // Runs still open at the last row are closed first, so a sensor stuck up to the end is reported.
  for (Channel& c : s.channels) CloseRun(s, c);
  // Finish flushes the last partial day and month through the same emit callbacks as Row.
  if (!summary_->Finish(emit_) || !monthly_->Finish(emitMonth_)) return false;
  // The duplicate problem made at the first conflict now gets the station's total.
  for (Problem& p : s.problems) {
    if (p.kind == "duplicate") p.count = s.duplicates;
  }
  for (size_t i = 0; i < s.channels.size(); ++i) {
    Channel& c = s.channels[i];
    if (c.outCount > 0) {
      Problem p;
      p.kind = "range";
      p.severity = Severity::kError;
      p.channel = static_cast<int>(i);
      p.from = c.outFirst;
      p.to = c.outLast;
      p.count = c.outCount;
      p.value = c.outWorst;
      // The bound that was crossed: the low one when the worst value is below it, otherwise the
      // high one.
      p.value2 = c.outWorst < c.rangeLow ? c.rangeLow : c.rangeHigh;
      s.problems.push_back(p);
    }
    // Every voltage channel with values gets a note with its minimum, the time of that minimum,
    // and its mean.
    if (c.voltage && c.count > 0) {
      Problem p;
      p.kind = "voltage-min";
      p.severity = Severity::kNote;
      p.channel = static_cast<int>(i);
      p.from = p.to = c.minTime;
      p.value = c.min;
      p.value2 = c.sum / c.count;
      s.problems.push_back(p);
      const double n = static_cast<double>(c.count);
      // Least squares: slope = (n Σtv - Σt Σv) / (n Σtt - (Σt)²). The denominator is zero when all
      // rows share one time, so the trend needs more than two values and a positive denominator.
      const double denominator = n * c.stt - c.st * c.st;
      if (c.count > 2 && denominator > 0) {
        const double slope = (n * c.stv - c.st * c.sv) / denominator;  // per day
        Problem t;
        t.kind = "voltage-trend";
        t.channel = static_cast<int>(i);
        t.from = s.info.first;
        t.to = s.info.last;
        // The slope is reported per 30 days, with the mean as value2.
        t.value = slope * 30;  // per 30 days
        t.value2 = c.sum / n;
        // Falling by more than 5 % of its mean over the period: a battery
        // that will not last.
        const double days = static_cast<double>(s.info.last - s.info.first) / kDay;
        // A warning only when falling by more than 5 % of the mean over the whole period. Example:
        // mean 12.6, limit 0.63; a slope of -0.011 per day over 60 days falls 0.66, so it warns.
        t.severity = slope < 0 && -slope * days > 0.05 * std::fabs(t.value2) ? Severity::kWarning
                                                                              : Severity::kNote;
        s.problems.push_back(t);
      }
    }
  }
  // One problem per source file whose clock went back, with the count and the line where it first
  // happened.
  for (const cli::StreamFile& f : s.info.files) {
    if (f.backCount == 0) continue;
    Problem p;
    p.kind = "clock-back";
    p.from = p.to = f.backTo;
    p.value = static_cast<double>(f.backFrom);
    p.count = f.backCount;
    p.path = f.path;
    p.line = f.backLine;
    s.problems.push_back(p);
  }
  // Longest first, and among equal lengths the earliest first, so the listed order is
  // deterministic.
  std::sort(s.gaps.begin(), s.gaps.end(), [](const Gap& a, const Gap& b) {
    return a.length != b.length ? a.length > b.length : a.from < b.from;
  });
  // AddGap can leave up to 2 * kKeptGaps - 1 gaps; the sorted list is trimmed to the longest
  // kKeptGaps.
  if (s.gaps.size() > kKeptGaps) s.gaps.resize(kKeptGaps);
  // front() is valid here: any counted gap was pushed, and trimming never empties the list.
  if (s.gapCount > 0) {
    Problem p;
    p.kind = "gaps";
    p.from = s.gaps.front().from;
    p.to = s.gaps.front().to;
    p.count = s.gapCount;
    p.value = static_cast<double>(s.missingRows);
    p.value2 = static_cast<double>(s.gaps.front().length);
    s.problems.push_back(p);
  }
  return true;
}

// ---- Texts --------------------------------------------------------------------------

std::string IsoText(int64_t t) {
  // The zeroed 20-byte buffer holds "YYYY-MM-DDTHH:MM:SS" and its terminator.
  char text[20] = {};
  analysis::FormatTime(t, text);
  return text;
}

std::string TimeText(int64_t t) {
  std::string iso = IsoText(t);
  // Index 10 is the 'T' between date and time; a time on a whole minute drops ":00", so
  // "2024-05-20T00:10:00" becomes "2024-05-20 00:10" while "…00:10:30" keeps its seconds.
  iso[10] = ' ';
  if (iso.compare(16, 3, ":00") == 0) iso.resize(16);
  return iso;
}

std::string DurationText(int64_t seconds, Lang lang) {
  const bool ja = lang == Lang::kJa;
  // Days, then hours, minutes and seconds within the next larger unit.
  int64_t d = seconds / kDay, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
  std::string out;
  // Zero parts are left out; English parts are joined by spaces, Japanese parts run together, as
  // in "1時間2分".
  auto part = [&](int64_t n, const char* en, const char* jaUnit) {
    if (n == 0) return;
    if (!out.empty() && !ja) out += ' ';
    out += std::to_string(n) + (ja ? jaUnit : en);
  };
  part(d, " d", "日");
  part(h, " h", "時間");
  // Only the two largest units matter: minutes appear only under a day and seconds only under an
  // hour. 93784 s gives "1 d 2 h", 3725 s gives "1 h 2 min".
  if (d == 0) part(m, " min", "分");
  if (d == 0 && h == 0) part(s, " s", "秒");
  // Zero seconds, and any duration whose shown parts are all zero, read as "0 s".
  return out.empty() ? (ja ? "0秒" : "0 s") : out;
}

}  // namespace ravelo::report
