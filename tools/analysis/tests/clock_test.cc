// Times of the logger's clock and their text in a time zone.
#include <string>

#include <gtest/gtest.h>

#include "clock.h"

namespace ravelo::analysis {
namespace {

// Parses a logger line time ("YYYY/MM/DD,HH:MM:SS") into seconds. A parse that fails is recorded
// as a test failure and gives 0, so the comparison that uses it fails too.
int64_t T(const char* line) {
  int64_t t = 0;
  EXPECT_TRUE(ParseLineTime(line, &t)) << line;
  return t;
}

// Append returns false for a local time that the zone skips. The word "skipped" stands for that
// case, so one EXPECT_EQ covers both outcomes.
std::string Text(TimeWriter& w, int64_t t) {
  std::string out;
  if (!w.Append(t, &out)) return "skipped";
  return out;
}

TEST(Clock, LineTimesAndTheirIsoText) {
  EXPECT_EQ(T("1970/01/01,00:00:00"), 0);
  // 24:00:00 is taken as the midnight that ends a day, so it equals 00:00:00 of the next day, also
  // across a year's end.
  EXPECT_EQ(T("2024/05/20,24:00:00"), T("2024/05/21,00:00:00"));
  EXPECT_EQ(T("2024/12/31,24:00:00"), T("2025/01/01,00:00:00"));
  int64_t t;
  // Each of these is refused: year 0, 30 February, 29 February of a non-leap year, hour 25, any
  // second past 24:00:00, a one-digit month with trailing text, and the end of 31 December 9999.
  for (const char* bad : {"0000/01/01,00:00:00", "2024/02/30,00:00:00", "2023/02/29,00:00:00",
                          "2024/05/20,25:00:00", "2024/05/20,24:00:01", "2024/5/20,00:00:00x",
                          "9999/12/31,24:00:00"}) {
    EXPECT_FALSE(ParseLineTime(bad, &t)) << bad;
  }
  TimeWriter plain;
  // An empty zone without UTC gives bare ISO text with no offset. A time before 1970 is negative
  // and still formats.
  ASSERT_EQ(plain.Configure("", false), ZoneResult::kOk);
  EXPECT_EQ(Text(plain, T("2024/02/29,23:59:59")), "2024-02-29T23:59:59");
  EXPECT_EQ(Text(plain, T("1969/12/31,12:00:00")), "1969-12-31T12:00:00");
}

TEST(Clock, OffsetsNamesAndUtc) {
  TimeWriter w;
  const int64_t t = T("2024/05/20,00:10:00");
  ASSERT_EQ(w.Configure("+09:00", false), ZoneResult::kOk);
  EXPECT_EQ(Text(w, t), "2024-05-20T00:10:00+09:00");
  ASSERT_EQ(w.Configure("-0530", false), ZoneResult::kOk);
  EXPECT_EQ(Text(w, t), "2024-05-20T00:10:00-05:30");
  ASSERT_EQ(w.Configure("Asia/Tokyo", true), ZoneResult::kOk);
  EXPECT_EQ(Text(w, t), "2024-05-19T15:10:00Z");
  ASSERT_EQ(w.Configure("+09", true), ZoneResult::kOk);
  EXPECT_EQ(Text(w, t), "2024-05-19T15:10:00Z");
  // An offset needs two-digit hours below 24 and two-digit minutes below 60. "09:00" has no sign,
  // so it is looked up as a zone name and is not found.
  for (const char* bad : {"+9", "+09:60", "+24:00", "+09:0"}) {
    EXPECT_EQ(w.Configure(bad, false), ZoneResult::kBadOffset) << bad;
  }
  for (const char* bad : {"Mars/Olympus", "09:00"}) {
    EXPECT_EQ(w.Configure(bad, false), ZoneResult::kUnknownZone) << bad;
  }
  // UTC text needs a zone to convert from, so an empty zone with UTC true is refused.
  EXPECT_EQ(w.Configure("", true), ZoneResult::kUtcWithoutZone);
}

// The days of the changes of 2024 in Berlin: 31 March 02:00 -> 03:00, 27
// October 03:00 -> 02:00. The skipped hour is refused; the repeated hour is
// taken as its first occurrence, in whatever order the times come.
TEST(Clock, DaylightSavingChangeDays) {
  TimeWriter w;
  ASSERT_EQ(w.Configure("Europe/Berlin", false), ZoneResult::kOk);
  EXPECT_EQ(Text(w, T("2024/03/31,01:50:00")), "2024-03-31T01:50:00+01:00");
  EXPECT_EQ(Text(w, T("2024/03/31,02:30:00")), "skipped");
  EXPECT_EQ(Text(w, T("2024/03/31,03:00:00")), "2024-03-31T03:00:00+02:00");
  EXPECT_EQ(Text(w, T("2024/10/27,03:00:00")), "2024-10-27T03:00:00+01:00");
  EXPECT_EQ(Text(w, T("2024/10/27,02:30:00")), "2024-10-27T02:30:00+02:00");
  EXPECT_EQ(Text(w, T("2024/10/27,01:59:00")), "2024-10-27T01:59:00+02:00");
  EXPECT_EQ(Text(w, T("2024/10/27,02:00:00")), "2024-10-27T02:00:00+02:00");
  ASSERT_EQ(w.Configure("Europe/Berlin", true), ZoneResult::kOk);
  // 02:30 on 27 October is taken as its first occurrence, at +02:00, giving 00:30Z. 03:30 comes
  // after the change, at +01:00, giving 02:30Z.
  EXPECT_EQ(Text(w, T("2024/10/27,02:30:00")), "2024-10-27T00:30:00Z");
  EXPECT_EQ(Text(w, T("2024/10/27,03:30:00")), "2024-10-27T02:30:00Z");
  int64_t utc;
  // 02:00 on 31 March is the first second of the skipped hour, so ToUtc fails. 03:00 is at +02:00
  // and gives 01:00 UTC.
  EXPECT_FALSE(w.ToUtc(T("2024/03/31,02:00:00"), &utc));
  ASSERT_TRUE(w.ToUtc(T("2024/03/31,03:00:00"), &utc));
  EXPECT_EQ(utc, T("2024/03/31,01:00:00"));
}

}  // namespace
}  // namespace ravelo::analysis
