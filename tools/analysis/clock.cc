/*
 * Turns the logger's "YYYY/MM/DD,HH:MM:SS" line times into a count of seconds on the logger's own
 * clock, and back into ISO-style text. Dates map to day counts through March-based 400-year era
 * arithmetic, shared by DaysFromCivil and CivilFromDays. TimeWriter must be set up by Configure
 * before OffsetOf, Append or ToUtc are called. Configure picks no zone, a fixed offset or a named
 * zone of the date library's database, and it empties the cached offset stretch that OffsetOf
 * fills and reuses from call to call.
 */
#include "clock.h"

#include <date/tz.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ravelo::analysis {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so the leap day falls last and January and February belong to
  // the year before. The era uses floor division, so negative years work too.
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y=1969, era=4, yoe=369, doy=306 and doe=135080. Then 4*146097+135080 =
  // 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  // This is the inverse of DaysFromCivil. days=0 traces to era=4, doe=135080, yoe=369, doy=306 and
  // mp=10, which gives day 1, month 1 and year 369+1600+1 = 1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

namespace {
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}
}  // namespace

bool ParseLineTime(const char* line, int64_t* time) {
  // These are the offsets of the 14 digits; the separators at 4, 7, 10, 13 and 16 are checked
  // next.
  static const int kDigitAt[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
  for (int at : kDigitAt) {
    if (line[at] < '0' || line[at] > '9') return false;
  }
  if (line[4] != '/' || line[7] != '/' || line[10] != ',' || line[13] != ':' || line[16] != ':') {
    return false;
  }
  auto two = [&](int at) { return (line[at] - '0') * 10 + (line[at + 1] - '0'); };
  const int year = two(0) * 100 + two(2), month = two(5), day = two(8);
  const int hour = two(11), minute = two(14), second = two(17);
  // Hour 24 is kept only as 24:00:00, which the sum below turns into midnight of the next day. On
  // 9999/12/31 that would reach the year 10000, so it is refused.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      minute > 59 || second > 59 || hour > 24 || (hour == 24 && (minute != 0 || second != 0)) ||
      (hour == 24 && year == 9999 && month == 12 && day == 31)) {
    return false;
  }
  *time = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

void FormatTime(int64_t time, char* out) {
  // Division truncates toward zero, so a negative time is moved to floor division: -1 gives days
  // -1 and rest 86399, which is written as 1969-12-31T23:59:59.
  int64_t days = time / 86400, rest = time % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int year, month, day;
  CivilFromDays(days, &year, &month, &day);
  const int hour = static_cast<int>(rest / 3600), minute = static_cast<int>(rest / 60 % 60),
            second = static_cast<int>(rest % 60);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                second);
  std::memcpy(out, text, 19);
}

namespace {
// "+09:00", "-0530", "+09": the offset in seconds.
bool ParseOffset(std::string_view text, int32_t* offset) {
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return false;
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (!digit(1) || !digit(2)) return false;
  // Traced: "-0530" gives hours 5, minutes 30 and an offset of -(5*3600+30*60) = -19800.
  int hours = (text[1] - '0') * 10 + (text[2] - '0'), minutes = 0;
  size_t at = 3;
  if (at < text.size() && text[at] == ':') ++at;
  if (at < text.size()) {
    if (!digit(at) || !digit(at + 1) || at + 2 != text.size()) return false;
    minutes = (text[at] - '0') * 10 + (text[at + 1] - '0');
  } else if (at != text.size()) {
    return false;  // "+09:" without minutes
  }
  if (hours > 23 || minutes > 59) return false;
  *offset = (hours * 3600 + minutes * 60) * (text[0] == '-' ? -1 : 1);
  return true;
}
}  // namespace

ZoneResult TimeWriter::Configure(std::string_view zone, bool utc) {
  utc_ = utc;
  hasZone_ = !zone.empty();
  zone_ = nullptr;
  // Begin above end leaves the cache empty, so the first OffsetOf after a new setting asks the
  // zone again.
  cacheBegin_ = 1;
  cacheEnd_ = 0;
  if (utc && !hasZone_) return ZoneResult::kUtcWithoutZone;
  if (!hasZone_) return ZoneResult::kOk;
  // A leading sign means a fixed offset; zone_ stays null, so OffsetOf answers fixedOffset_ for
  // every time.
  if (zone[0] == '+' || zone[0] == '-') {
    return ParseOffset(zone, &fixedOffset_) ? ZoneResult::kOk : ZoneResult::kBadOffset;
  }
  try {
    zone_ = date::locate_zone(zone);
  } catch (const std::exception&) {
    return ZoneResult::kUnknownZone;
  }
  return ZoneResult::kOk;
}

bool TimeWriter::OffsetOf(int64_t local, int32_t* offset) {
  if (zone_ == nullptr) {
    *offset = fixedOffset_;
    return true;
  }
  // A time inside the half-open stretch [cacheBegin_, cacheEnd_) already has a known offset, which
  // spares a database lookup for runs of nearby times.
  if (local >= cacheBegin_ && local < cacheEnd_) {
    *offset = cacheOffset_;
    return true;
  }
  using namespace std::chrono;
  const date::local_seconds when{seconds{local}};
  const date::local_info info = zone_->get_info(when);
  if (info.result == date::local_info::nonexistent) return false;
  // Unique, or the first of two: the stretch of local times of that offset.
  const date::sys_info& s = info.first;
  const int64_t off = s.offset.count();
  constexpr int64_t kFar = int64_t{1} << 50;
  const int64_t begin = s.begin.time_since_epoch().count();
  const int64_t end = s.end.time_since_epoch().count();
  // Local times just after a change back occur twice: they stay out of the
  // stretch, so that they always come out as their first occurrence.
  int64_t before = off;
  if (begin > -kFar) {
    before = zone_->get_info(date::sys_seconds{seconds{begin - 1}}).offset.count();
  }
  // The stretch starts once both offsets have passed begin. After a change from +3600 to 0 at UTC
  // time T, before=3600, so the stretch starts at local T+3600 and local T..T+3599 goes to the
  // earlier offset. Open-ended stretches are held at 2^50 seconds either way.
  cacheBegin_ = begin < -kFar ? -kFar : begin + (before > off ? before : off);
  cacheEnd_ = end > kFar ? kFar : end + off;
  cacheOffset_ = static_cast<int32_t>(off);
  *offset = cacheOffset_;
  return true;
}

bool TimeWriter::Append(int64_t local, std::string* out) {
  char text[24];
  if (!hasZone_) {
    FormatTime(local, text);
    out->append(text, 19);
    return true;
  }
  int32_t offset;
  if (!OffsetOf(local, &offset)) return false;
  if (utc_) {
    FormatTime(local - offset, text);
    out->append(text, 19);
    out->push_back('Z');
    return true;
  }
  FormatTime(local, text);
  out->append(text, 19);
  const int32_t a = offset < 0 ? -offset : offset;
  // Seconds are written only for an offset that is not a whole number of minutes; -19800 gives
  // "-05:30".
  if (a % 60 != 0) {
    std::snprintf(text, sizeof text, "%c%02d:%02d:%02d", offset < 0 ? '-' : '+', a / 3600,
                  a / 60 % 60, a % 60);
  } else {
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  }
  out->append(text);
  return true;
}

bool TimeWriter::ToUtc(int64_t local, int64_t* utc) {
  if (!hasZone_) {
    *utc = local;
    return true;
  }
  int32_t offset;
  if (!OffsetOf(local, &offset)) return false;
  *utc = local - offset;
  return true;
}

}  // namespace ravelo::analysis
