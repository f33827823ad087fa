// Times of the logger's clock and their text with a time zone. A time is a
// count of seconds since 1970-01-01 00:00:00 of the logger's own clock: no
// zone is implied until --tz names one.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace ravelo::analysis {

int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int* year, int* month, int* day);

// The time of a data line's first 19 bytes, "YYYY/MM/DD,HH:MM:SS" (24:00:00
// is the end of the day: 00:00:00 of the next). Returns false for a date or
// time that cannot exist (the year 0000, 2024/02/30, 25:00:00).
bool ParseLineTime(const char* line, int64_t* time);

// Writes "YYYY-MM-DDTHH:MM:SS" (19 bytes, no terminator).
void FormatTime(int64_t time, char* out);

enum class ZoneResult {
  kOk,
  kUtcWithoutZone,  // UTC asked for without the zone of the logger's clock
  kBadOffset,       // "+9", "+09:60"
  kUnknownZone,     // no name of the system's time-zone database
};

// How times are written: as the logger's clock (no zone), with the offset
// of a zone (+09:00), or converted into UTC (Z).
class TimeWriter {
 public:
  // zone: empty, an offset (+09:00, -0530, +09) or a time-zone name
  // (Asia/Tokyo) of the system's database; utc: write UTC, which needs a zone.
  ZoneResult Configure(std::string_view zone, bool utc);

  bool HasZone() const { return hasZone_; }

  // The offset from UTC of a time of the logger's clock. A time that the
  // zone skips (the hour a daylight-saving change leaves out) gives false; of
  // a time that occurs twice, the first occurrence is taken.
  bool OffsetOf(int64_t local, int32_t* offset);

  // Appends the text of a time. Returns false for a time the zone skips.
  bool Append(int64_t local, std::string* out);

  // The seconds since 1970-01-01T00:00:00Z of a time (without a zone: the
  // logger's clock read as UTC). Returns false for a time the zone skips.
  bool ToUtc(int64_t local, int64_t* utc);

 private:
  bool hasZone_ = false, utc_ = false;
  int32_t fixedOffset_ = 0;
  const date::time_zone* zone_ = nullptr;
  // The last stretch of local times found with one offset.
  int64_t cacheBegin_ = 1, cacheEnd_ = 0;
  int32_t cacheOffset_ = 0;
};

}  // namespace ravelo::analysis
