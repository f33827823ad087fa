// Summaries by interval against a small table computed by hand.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "summary.h"

namespace ravelo::analysis {
namespace {

// Same as the clock tests: a failed parse fails the test and gives 0.
int64_t T(const char* line) {
  int64_t t = 0;
  EXPECT_TRUE(ParseLineTime(line, &t)) << line;
  return t;
}

// FormatTime writes the 19 characters of "YYYY-MM-DDTHH:MM:SS". The zeroed 20th byte ends the
// string.
std::string Iso(int64_t t) {
  char text[20] = {};
  FormatTime(t, text);
  return text;
}

// Day start 09:00 shifts days and months: 08:59 on 20 May belongs to the day from 09:00 on 19 May,
// and 08:00 on 1 June to the month from 09:00 on 1 May. With labelEnd, a time on a boundary falls
// in the interval that ends there.
TEST(Summary, IntervalsWithDayStartAndLabelEnd) {
  struct Case {
    Every every;
    bool labelEnd;
    const char* dayStart;
    const char* time;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {Every::k10min, false, "00:00", "2024/05/20,10:19:59", "2024-05-20T10:10:00", "2024-05-20T10:20:00"},
      {Every::k10min, true, "00:00", "2024/05/20,10:20:00", "2024-05-20T10:10:00", "2024-05-20T10:20:00"},
      {Every::k1h, false, "00:00", "1969/12/31,23:30:00", "1969-12-31T23:00:00", "1970-01-01T00:00:00"},
      {Every::k1h, true, "00:00", "2024/05/20,24:00:00", "2024-05-20T23:00:00", "2024-05-21T00:00:00"},
      {Every::k1d, false, "09:00", "2024/05/20,08:59:00", "2024-05-19T09:00:00", "2024-05-20T09:00:00"},
      {Every::k1d, false, "09:00", "2024/05/20,09:00:00", "2024-05-20T09:00:00", "2024-05-21T09:00:00"},
      {Every::k1d, true, "09:00", "2024/05/20,09:00:00", "2024-05-19T09:00:00", "2024-05-20T09:00:00"},
      {Every::k1mo, false, "09:00", "2024/06/01,08:00:00", "2024-05-01T09:00:00", "2024-06-01T09:00:00"},
      {Every::k1mo, false, "00:00", "2024/12/31,23:59:00", "2024-12-01T00:00:00", "2025-01-01T00:00:00"},
      {Every::k1mo, true, "00:00", "2024/03/01,00:00:00", "2024-02-01T00:00:00", "2024-03-01T00:00:00"},
  };
  for (const Case& c : cases) {
    IntervalRule rule;
    rule.every = c.every;
    rule.labelEnd = c.labelEnd;
    // ParseDayStart turns "09:00" into 32400 seconds.
    ASSERT_TRUE(ParseDayStart(c.dayStart, &rule.dayStart));
    int64_t start, end;
    IntervalOf(rule, T(c.time), &start, &end);
    EXPECT_EQ(Iso(start), c.start) << c.time;
    EXPECT_EQ(Iso(end), c.end) << c.time;
  }
  Every every;
  int32_t seconds;
  // "2h" is not one of the four intervals. A day start needs a two-digit hour below 24.
  EXPECT_FALSE(ParseEvery("2h", &every));
  EXPECT_FALSE(ParseDayStart("9:00", &seconds));
  EXPECT_FALSE(ParseDayStart("24:00", &seconds));
}

// Columns: temperature (mean, min, max), rainfall (sum), a compass direction
// and one in degrees (vector mean, calm, shares), the maximum gust (max) and
// its direction (taken from the row of the maximum).
std::vector<SummaryColumn> Columns() {
  // Columns 0 to 5 take their key, kind and value from modes 4, 38, 21, 72, 22 and 23. Column 6
  // stays unknown.
  std::vector<SummaryColumn> c(7);
  const int modes[] = {4, 38, 21, 72, 22, 23};
  for (int i = 0; i < 6; ++i) {
    const Mode* m = FindMode(modes[i]);
    c[i].label = m->key;
    c[i].known = true;
    c[i].kind = m->kind;
    c[i].value = m->value;
  }
  // Column 5, the gust's direction, takes its value from the row where column 4, the gust, reaches
  // its maximum.
  c[5].paired = 4;
  c[6].label = "X";  // no recording mode's column: taken as a sample
  return c;
}

TEST(Summary, EveryRuleAgainstAHandComputedTable) {
  IntervalRule rule;  // 1h, labelled with the start
  Summary summary(rule, Columns(), true, '_');
  const std::vector<std::string> header = summary.Header();
  // The cells are rows and completeness (2), temperature mean, min and max (3), rain sum (1),
  // vector mean, calm and 16 shares for each direction column (18 + 18), gust max (1), its
  // direction (1), and X's mean, min and max (3). That makes 47 in all.
  ASSERT_EQ(header.size(), 2u + 3 + 1 + (2 + 16) + (2 + 16) + 1 + 1 + 3);
  EXPECT_EQ(header[2], "temperature_thermistor_mean");
  EXPECT_EQ(header[5], "rainfall_sum");
  EXPECT_EQ(header[6], "wind_direction_vector_mean");
  EXPECT_EQ(header[7], "wind_direction_calm");
  EXPECT_EQ(header[8], "wind_direction_share_N");
  EXPECT_EQ(header[24], "wind_direction_degrees_vector_mean");
  EXPECT_EQ(header[42], "wind_speed_max_instantaneous_max");
  EXPECT_EQ(header[43], "wind_direction_max_instantaneous_at_max");

  struct Row {
    const char* time;
    std::vector<std::string_view> values;
  };
  // The 00:00 hour has three rows and 01:00 has none. The 02:00 row therefore emits 00:00 and then
  // an empty 01:00.
  const Row rows[] = {
      {"2024/05/20,00:00:00", {"10.0", "0.5", "N", "350", "5.0", "NE", "1"}},
      {"2024/05/20,00:10:00", {"12.0", "1.0", "CALM", "10", "7.5", "E", "x"}},
      {"2024/05/20,00:20:00", {"11.0", "", "N", "", "7.5", "S", ""}},
      {"2024/05/20,02:00:00", {"-1.5", "", "S", "180", "2.0", "W", ""}},  // no row from 01:00
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  auto emit = [&](int64_t label, const std::vector<std::string>& cells) {
    got.emplace_back(Iso(label), cells);
    return true;
  };
  summary.BeginStation(600);
  for (const Row& r : rows) ASSERT_TRUE(summary.Add(T(r.time), r.values.data(), emit));
  ASSERT_EQ(got.size(), 2u);  // 00:00, and 01:00 without rows
  ASSERT_TRUE(summary.Finish(emit));
  ASSERT_EQ(got.size(), 3u);

  // Builds 16 shares of "0.000" with one index set; index 0 is N and index 8 is S.
  auto shares = [](int north, const char* value) {
    std::vector<std::string> s(16, "0.000");
    s[north] = value;
    return s;
  };
  // At 600 s an hour holds 6 rows, so 3 rows give completeness 0.500. The temperature mean is 33/3
  // = 11.00, one decimal more than the inputs. Rain sums its two values to 1.5. CALM makes calm
  // 1/3 and N's share 2/3, and the N readings (360) average to 0.0.
  std::vector<std::string> first = {"3", "0.500", "11.00", "10.0", "12.0", "1.5", "0.0", "0.333"};
  for (const std::string& s : shares(0, "0.667")) first.push_back(s);
  // 350 and 10 are averaged as unit vectors: the sines cancel and the cosines add, giving 0
  // degrees. A plain mean would give 180. No value in this column is calm.
  first.insert(first.end(), {"0.0", "0.000"});  // 350 and 10 average to 0, not 180
  std::vector<std::string> degreeShares(16, "0.000");
  degreeShares[0] = "1.000";  // 350 and 10 both round to N
  for (const std::string& s : degreeShares) first.push_back(s);
  // The gust reaches 7.5 at 00:10 and again at 00:20; the first of those rows gives E. For X, "x"
  // is not a number and "" is empty, so only 1 counts: mean 1.0, min 1 and max 1.
  first.insert(first.end(), {"7.5", "E", "1.0", "1", "1"});  // the first row of the maximum
  EXPECT_EQ(got[0].first, "2024-05-20T00:00:00");
  EXPECT_EQ(got[0].second, first);

  // The hour without rows: completeness 0, every statistic empty.
  std::vector<std::string> empty(header.size(), "");
  // An hour without rows has rows 0 and, since the step is known, completeness 0.000. Every
  // statistic is empty.
  empty[0] = "0";
  empty[1] = "0.000";
  EXPECT_EQ(got[1].first, "2024-05-20T01:00:00");
  EXPECT_EQ(got[1].second, empty);

  // One row of 6 gives completeness 0.167. The rain cell is empty rather than 0, because no rain
  // value came in that hour. S is 180.0, and its share sits at index 8.
  std::vector<std::string> second = {"1", "0.167", "-1.50", "-1.5", "-1.5", "", "180.0", "0.000"};
  for (const std::string& s : shares(8, "1.000")) second.push_back(s);
  second.insert(second.end(), {"180.0", "0.000"});
  for (const std::string& s : shares(8, "1.000")) second.push_back(s);
  second.insert(second.end(), {"2.0", "W", "", "", ""});
  EXPECT_EQ(got[2].first, "2024-05-20T02:00:00");
  EXPECT_EQ(got[2].second, second);
}

// Here the step is 1800 s, so an hour holds 2 rows. 00:00 falls in (23:00, 00:00] and 00:30 and
// 01:00 fall in (00:00, 01:00], completing that hour: 1.000. 02:00 has no rows, and 03:00 falls in
// (02:00, 03:00].
TEST(Summary, LabelEndTakesTheTimeOnTheBoundaryIntoTheIntervalBefore) {
  IntervalRule rule;
  rule.labelEnd = true;
  std::vector<SummaryColumn> columns(1);
  columns[0].label = "rain";
  columns[0].known = true;
  columns[0].kind = Kind::kAccumulated;
  Summary summary(rule, columns, false, ' ');
  // An accumulated column gets only a sum, and the space separator joins the label to it as "rain
  // sum".
  EXPECT_EQ(summary.Header(), (std::vector<std::string>{"rows", "completeness", "rain sum"}));
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  auto emit = [&](int64_t label, const std::vector<std::string>& cells) {
    got.emplace_back(Iso(label), cells);
    return true;
  };
  summary.BeginStation(1800);
  for (const char* t : {"2024/05/20,00:00:00", "2024/05/20,00:30:00", "2024/05/20,01:00:00",
                        "2024/05/20,03:00:00"}) {
    std::string_view v = "0.5";
    ASSERT_TRUE(summary.Add(T(t), &v, emit));
  }
  ASSERT_TRUE(summary.Finish(emit));
  using Got = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(got, (std::vector<Got>{{"2024-05-20T00:00:00", {"1", "0.500", "0.5"}},
                                   {"2024-05-20T01:00:00", {"2", "1.000", "1.0"}},
                                   {"2024-05-20T02:00:00", {"0", "0.000", ""}},
                                   {"2024-05-20T03:00:00", {"1", "0.500", "0.5"}}}));
}

}  // namespace
}  // namespace ravelo::analysis
