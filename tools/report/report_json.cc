// The facts of ravelo report as JSON for programs (ravelo report --json), and
// the sentence of each problem in either language.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "report.h"

namespace ravelo::report {
namespace {

// Decimals are clamped to 0..6. A result made only of a minus sign, zeros and a point loses its
// '-', so -0.04 at 1 decimal gives "0.0", not "-0.0".
std::string Num(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals > 6 ? 6 : decimals, v);
  std::string s = text;
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// A '+' is added to every result that is neither negative nor all zeros. At 2 decimals, 0.25 gives
// "+0.25", -0.25 stays "-0.25", and 0.001 gives "0.00" with no sign.
std::string Signed(double v, int decimals) {
  std::string s = Num(v, decimals);
  return s[0] == '-' || s.find_first_not_of("0.") == std::string::npos ? s : "+" + s;
}

// A "%" follows the number after a space, "°" follows with none, and any other unit follows after
// a space. For example, 12.5 and "m/s" give "12.5 m/s".
std::string WithUnit(const std::string& number, const std::string& unit) {
  if (unit.empty()) return number;
  return number + (unit == "%" || unit == "°" ? (unit == "%" ? " %" : "°") : " " + unit);
}

const char* KindKey(analysis::Kind kind) { return analysis::KindName(kind); }

double Share(const std::string& cell) { return cell.empty() ? NAN : std::strtod(cell.c_str(), nullptr); }

}  // namespace

// The kind string picks the sentence, and any kind not matched falls through to the logger-file
// form at the end. A channel below zero means the problem has none, leaving label and unit empty
// and decimals at 1. Json calls this with Lang::kEn for every message.
std::string ProblemText(const Station& s, const Problem& p, Lang lang) {
  const bool ja = lang == Lang::kJa;
  // A channel of zero or more must be an index into s.channels.
  const Channel* c = p.channel >= 0 ? &s.channels[static_cast<size_t>(p.channel)] : nullptr;
  const std::string label = c != nullptr ? c->label : "";
  const std::string unit = c != nullptr ? c->unit : "";
  const int decimals = c != nullptr ? c->decimals : 1;
  const std::string count = std::to_string(p.count);
  // A code of -2 marks a place counted in records rather than lines, so the text says "record N".
  // p.value holds the time before the clock went back and p.from the earlier time it went back to.
  if (p.kind == "clock-back") {
    const std::string where = p.path + (p.code == -2 ? (ja ? " の記録 " : ", record ") : (ja ? " の " : ", line ")) +
                              std::to_string(p.line) + (ja && p.code != -2 ? " 行目" : "");
    return ja ? "時計が " + count + " 回戻っています: 最初は " + where + " で " +
                    TimeText(static_cast<int64_t>(p.value)) + " から " + TimeText(p.from) + " へ。"
              : "The clock goes back " + count + " time(s): first at " + where + ", from " +
                    TimeText(static_cast<int64_t>(p.value)) + " to " + TimeText(p.from) + ".";
  }
  if (p.kind == "duplicate") {
    const std::string a = p.path + (ja ? " (" : " (line ") + std::to_string(p.line) + (ja ? " 行目)" : ")");
    const std::string b = p.path2 + (ja ? " (" : " (line ") + std::to_string(p.line2) + (ja ? " 行目)" : ")");
    return ja ? "同じ時刻に異なる値が " + count + " か所あります: 最初は " + TimeText(p.from) + "、" + a +
                    " と " + b + "。先に読んだ値を使っています。"
              : count + " timestamp(s) held twice with different values: the first " + TimeText(p.from) +
                    " in " + a + " and " + b + "; the value read first is used.";
  }
  // p.value is the number of missing rows and p.value2 the length passed to DurationText; from and
  // to bound the gap that is named as the longest.
  if (p.kind == "gaps") {
    const std::string missing = std::to_string(static_cast<uint64_t>(p.value));
    const std::string longest = DurationText(static_cast<int64_t>(p.value2), lang);
    return ja ? "欠測 " + count + " か所、合計 " + missing + " 行。最長は " + longest + " (" + TimeText(p.from) +
                    " – " + TimeText(p.to) + ")。"
              : count + " gap(s), " + missing + " rows missing; the longest " + longest + ", " +
                    TimeText(p.from) + " – " + TimeText(p.to) + ".";
  }
  // p.text already holds the repeated value as text, so only the unit is added, and the duration
  // is to minus from.
  if (p.kind == "flat") {
    const std::string value = WithUnit(p.text, unit);
    const std::string span = TimeText(p.from) + " – " + TimeText(p.to);
    return ja ? label + ": " + DurationText(p.to - p.from, lang) + " 同じ値 (" + value + ") のままです (" + span +
                    ")。センサーの固着?"
              : label + ": the same value (" + value + ") for " + DurationText(p.to - p.from, lang) + ", " +
                    span + ": a stuck sensor?";
  }
  if (p.kind == "range") {
    // The limit is the high one only when the farthest value lies above rangeHigh; otherwise the
    // sentence names rangeLow. The limit is printed with no decimals.
    const bool high = c != nullptr && p.value > c->rangeHigh;
    const std::string limit = WithUnit(Num(high ? c->rangeHigh : c->rangeLow, 0), unit);
    const std::string span = TimeText(p.from) + " – " + TimeText(p.to);
    const std::string worst = WithUnit(Num(p.value, decimals), unit);
    return ja ? label + ": " + count + " 個の値がありえない範囲です (" + (high ? limit + " 超" : limit + " 未満") +
                    "、" + span + "、最も外れた値 " + worst + ")。"
              : label + ": " + count + " value(s) " + (high ? "above " : "below ") + limit +
                    ", which cannot be (" + span + "; the farthest " + worst + ").";
  }
  // The mean is printed with one decimal more than the channel uses for its minimum.
  if (p.kind == "voltage-min") {
    return ja ? label + ": 最小 " + WithUnit(Num(p.value, decimals), unit) + " (" + TimeText(p.from) +
                    ")、平均 " + WithUnit(Num(p.value2, decimals + 1), unit) + "。"
              : label + ": lowest " + WithUnit(Num(p.value, decimals), unit) + " at " + TimeText(p.from) +
                    ", mean " + WithUnit(Num(p.value2, decimals + 1), unit) + ".";
  }
  // p.value is a change per 30 days, shown signed with one extra decimal; the battery hint is
  // added only when the severity is kWarning.
  if (p.kind == "voltage-trend") {
    const std::string trend = WithUnit(Signed(p.value, decimals + 1), unit);
    const bool falling = p.severity == Severity::kWarning;
    return ja ? label + ": 傾向 " + trend + " / 30日" + (falling ? " (期間中に平均の 5 % 以上低下: 電池の交換を検討)" : "") + "。"
              : label + ": trend " + trend + " per 30 days" +
                    (falling ? " (falls by more than 5 % of its mean over the period: check the battery)" : "") + ".";
  }
  // A check of ravelo info on a logger file.
  std::string text = p.path + ": " + p.text;
  // A count of 0, as on convert failures and on an info error, leaves the record count out.
  if (p.count > 0) text += ja ? " (" + count + " 記録)" : " (" + count + " record(s))";
  return text;
}

// ordered_json keeps keys in insertion order, so the output follows the order the fields are set
// here. Each station gets its times, completeness, gaps, channel statistics, wind roses, daily and
// monthly tables, and problems.
std::string Json(const Facts& facts, const Options& options) {
  using nlohmann::ordered_json;
  // This always yields the IsoText string; a null first or last comes only from the row check
  // where it is used.
  auto timeOrNull = [](int64_t t) { return ordered_json(IsoText(t)); };
  ordered_json doc;
  doc["generator"] = "ravelo " + options.version;
  doc["generated"] = options.generated;
  doc["clock"] = "the logger's own clock; no time zone is known";
  doc["sources"] = options.sources;
  // For example, 21600 flat seconds give 6 hours.
  doc["flatHours"] = static_cast<double>(options.flatSeconds) / 3600;
  ordered_json loggers = ordered_json::array();
  for (const LoggerFile& l : facts.loggers) loggers.push_back({{"path", l.path}, {"station", l.station}});
  doc["loggerFiles"] = loggers;
  ordered_json stations = ordered_json::array();
  for (const Station& s : facts.stations) {
    ordered_json st;
    st["station"] = s.info.name;
    st["memos"] = ordered_json::array();
    for (const std::string& m : s.info.memos) st["memos"].push_back(m);
    // A station with no rows gets null for first and last, and a step that is not positive gives
    // null too.
    st["first"] = s.rows > 0 ? timeOrNull(s.info.first) : ordered_json(nullptr);
    st["last"] = s.rows > 0 ? timeOrNull(s.info.last) : ordered_json(nullptr);
    st["step"] = s.info.step > 0 ? ordered_json(s.info.step) : ordered_json(nullptr);
    st["rows"] = s.rows;
    st["loggerFiles"] = s.loggers;
    ordered_json files = ordered_json::array();
    // Only a station with no logger files lists its CSV files; one with any logger file gets an
    // empty array.
    if (s.loggers.empty()) {
      for (const cli::StreamFile& f : s.info.files) files.push_back(f.path);
    }
    st["csvFiles"] = files;
    // Completeness by day.
    ordered_json days = ordered_json::array();
    uint64_t expectedAll = 0;
    // Entry i stands for day firstDay + i, counted in days, which is multiplied by 86400 to get
    // seconds. The key keeps the first 10 characters of its ISO text, the date part.
    for (size_t i = 0; i < s.dayRows.size(); ++i) {
      const int64_t day = s.firstDay + static_cast<int64_t>(i);
      const int64_t expected = s.ExpectedOn(day);
      expectedAll += static_cast<uint64_t>(expected);
      days.push_back({{"day", IsoText(day * 86400).substr(0, 10)},
                      {"rows", s.dayRows[i]},
                      {"expected", expected}});
    }
    // The share is all rows over the expected rows summed over every day, or null when none was
    // expected; for example, 1380 rows of 1440 expected give 0.9583.
    st["completeness"] = {{"share", expectedAll > 0 ? ordered_json(static_cast<double>(s.rows) / expectedAll)
                                                    : ordered_json(nullptr)},
                          {"days", days}};
    ordered_json gaps = ordered_json::array();
    for (const Gap& g : s.gaps) {
      gaps.push_back({{"from", IsoText(g.from)},
                      {"to", IsoText(g.to)},
                      {"seconds", g.length},
                      {"missingRows", g.missing},
                      {"rowBefore", IsoText(g.before)},
                      {"rowAfter", IsoText(g.after)}});
    }
    // The list under "longest" is s.gaps as held, beside the totals gapCount and missingRows.
    st["gaps"] = {{"count", s.gapCount}, {"missingRows", s.missingRows}, {"longest", gaps}};
    ordered_json channels = ordered_json::array();
    for (const Channel& c : s.channels) {
      ordered_json ch = {{"column", c.label},
                         {"key", c.key},
                         {"unit", c.unit},
                         {"mode", c.mode != nullptr ? ordered_json(c.mode->mode) : ordered_json(nullptr)},
                         {"kind", c.mode != nullptr ? ordered_json(KindKey(c.mode->kind)) : ordered_json(nullptr)},
                         {"values", c.count}};
      // Statistics are written only for a channel with values whose chart is neither none nor
      // direction, so the mean never divides by zero. Bar channels get a sum rounded to their
      // decimals through Num and stod (12.345 at 1 decimal gives 12.3); the others get the
      // arithmetic mean.
      if (c.count > 0 && c.chart != ChartKind::kNone && c.chart != ChartKind::kDirection) {
        ch["min"] = c.min;
        ch["minAt"] = IsoText(c.minTime);
        ch["max"] = c.max;
        ch["maxAt"] = IsoText(c.maxTime);
        if (c.chart == ChartKind::kBars) {
          ch["sum"] = std::stod(Num(c.sum, c.decimals));
        } else {
          ch["mean"] = c.sum / static_cast<double>(c.count);
        }
      }
      channels.push_back(ch);
    }
    st["channels"] = channels;
    ordered_json roses = ordered_json::array();
    for (const WindRose& r : s.roses) {
      // A total of at least 1 makes an empty rose give shares of 0 rather than NaN.
      const double total = static_cast<double>(std::max<uint64_t>(r.total, 1));
      ordered_json classes = ordered_json::array();
      for (int k = 0; k < kSpeedClasses; ++k) {
        // Class k runs from kSpeedLimits[k - 1] (0 for the first class) up to below
        // kSpeedLimits[k]; the last class has no upper bound and gets null.
        classes.push_back({{"from", k == 0 ? ordered_json(0) : ordered_json(kSpeedLimits[k - 1])},
                           {"below", k + 1 < kSpeedClasses ? ordered_json(kSpeedLimits[k]) : ordered_json(nullptr)}});
      }
      ordered_json sectors = ordered_json::array();
      for (int k = 0; k < 16; ++k) {
        uint64_t n = 0;
        ordered_json byClass = ordered_json::array();
        // Each sector takes kSpeedClasses + 1 counts into byClass, and its share is their sum over
        // total.
        for (int c = 0; c <= kSpeedClasses; ++c) {
          n += r.counts[k][c];
          byClass.push_back(r.counts[k][c] / total);
        }
        sectors.push_back({{"point", analysis::kCompassPoints16[k]}, {"share", n / total}, {"byClass", byClass}});
      }
      // A speed below zero means the rose has no speed channel.
      roses.push_back({{"direction", s.channels[r.direction].label},
                       {"speed", r.speed >= 0 ? ordered_json(s.channels[static_cast<size_t>(r.speed)].label)
                                              : ordered_json(nullptr)},
                       {"observations", r.total},
                       {"calm", r.calm / total},
                       {"speedClasses", classes},
                       {"sectors", sectors}});
    }
    st["windRoses"] = roses;
    // The length keeps 10 characters of each ISO time for days and 7 for months. Header columns
    // after "time" are prefixed with their channel label when dailyChannel names one.
    auto table = [&](const std::vector<DayRow>& rows, size_t length) {
      ordered_json header = ordered_json::array({"time"});
      for (size_t i = 0; i < s.dailyStats.size(); ++i) {
        header.push_back(s.dailyChannel[i] < 0 ? s.dailyStats[i]
                                               : s.channels[static_cast<size_t>(s.dailyChannel[i])].label + " " +
                                                     s.dailyStats[i]);
      }
      ordered_json list = ordered_json::array();
      for (const DayRow& row : rows) {
        ordered_json line = ordered_json::array({IsoText(row.day).substr(0, length)});
        for (size_t i = 0; i < row.cells.size(); ++i) {
          const std::string& cell = row.cells[i];
          // An empty cell becomes null and the first cell an integer. Any other cell becomes a
          // number only when strtod reads all of it, so "12.5" gives 12.5 while "12.5*" stays a
          // string.
          if (cell.empty()) {
            line.push_back(nullptr);
          } else if (i == 0) {
            line.push_back(std::strtoll(cell.c_str(), nullptr, 10));
          } else {
            char* end = nullptr;
            const double v = std::strtod(cell.c_str(), &end);
            if (end != nullptr && *end == '\0') {
              line.push_back(v);
            } else {
              line.push_back(cell);
            }
          }
        }
        list.push_back(line);
      }
      return ordered_json{{"header", header}, {"rows", list}};
    };
    st["daily"] = table(s.daily, 10);
    st["monthly"] = table(s.monthly, 7);
    ordered_json problems = ordered_json::array();
    for (const Problem& p : s.problems) {
      ordered_json e = {{"kind", p.kind},
                        {"severity", p.severity == Severity::kError     ? "error"
                                     : p.severity == Severity::kWarning ? "warning"
                                                                        : "note"},
                        {"column", p.channel >= 0 ? ordered_json(s.channels[static_cast<size_t>(p.channel)].label)
                                                  : ordered_json(nullptr)},
                        {"from", IsoText(p.from)},
                        {"to", IsoText(p.to)},
                        {"message", ProblemText(s, p, Lang::kEn)}};
      // The count is written only when positive, and the value is numeric for range and voltage
      // kinds but text for flat. A code is written only for logger problems whose code is 0 or
      // more, since -1 stands for none.
      if (p.count > 0) e["count"] = p.count;
      if (p.kind == "range" || p.kind == "voltage-min" || p.kind == "voltage-trend") e["value"] = p.value;
      if (p.kind == "flat") e["value"] = p.text;
      if (!p.path.empty()) e["path"] = p.path;
      if (p.kind == "logger" && p.code >= 0) e["code"] = p.code;
      problems.push_back(e);
    }
    st["problems"] = problems;
    stations.push_back(st);
  }
  doc["stations"] = stations;
  (void)Share;
  // Non-ASCII text is written as UTF-8 with an indent of 2, and invalid UTF-8 is replaced with
  // U+FFFD instead of making dump throw.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace ravelo::report
