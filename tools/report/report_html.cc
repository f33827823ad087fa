// The page of ravelo report: one HTML file with its styles inline and its
// charts as inline SVG, no script and nothing loaded (its content security
// policy allows nothing else). Every text from the data is escaped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "report.h"

namespace ravelo::report {
namespace {

using analysis::Kind;
using analysis::Value;

// Writes the report's facts as one HTML page. Html emits the head with its content security policy
// and inline styles, the checks of logger files that fed no station, and then for each station a
// header, the problem list, the completeness strip with its gap table, one chart per channel, the
// wind roses and the day or month tables. Texts come from Text pairs chosen through the file-scope
// lang, which Html sets before anything else is written. Charts share the Plot coordinate mapping
// and the axis helpers; problem markers get ids "s<station>-p<k>" that the links in the problem
// list point to, k being the problem's index in Station::problems.
constexpr int64_t kDay = 86400;

// ---- Texts in the two languages --------------------------------------------------

struct Text {
  const char* en;
  const char* ja;
};

// Set by Html at its start; T, StepText, Markers and the chart parts read it, so they give the
// right language only while Html is running.
Lang lang = Lang::kEn;  // of the page being written
const char* T(const Text& t) { return lang == Lang::kJa ? t.ja : t.en; }

const Text kTitle{"Station report", "観測局レポート"};
const Text kStation{"Station", "観測局"};
const Text kMemo{"Memo", "メモ"};
const Text kPeriod{"Period", "期間"};
const Text kFiles{"Files", "ファイル"};
const Text kRows{"Rows", "行数"};
const Text kInterval{"Recording interval", "記録間隔"};
const Text kGenerated{"Generated", "作成"};
const Text kSources{"Sources", "入力"};
const Text kLoggerFile{"logger file", "ロガーファイル"};
const Text kLoggerFiles{"logger files", "ロガーファイル"};
const Text kCsvFile{"CSV file", "CSVファイル"};
const Text kCsvFiles{"CSV files", "CSVファイル"};
const Text kClock{"Times are the logger's own clock (no time zone).",
                  "時刻はロガーの時計のままです (タイムゾーンなし)。"};
const Text kProblems{"Problems", "問題"};
const Text kNoProblems{"No problems found.", "問題は見つかりませんでした。"};
const Text kCompleteness{"Completeness", "取得状況"};
// {1} is replaced through Format by the word for day or month.
const Text kCompletenessNote{"Each cell is a {1}: rows present ÷ rows expected at the recording interval.",
                             "1マスが1{1}: 記録された行数 ÷ 記録間隔から見込まれる行数。"};
const Text kDayWord{"day", "日"};
const Text kMonthWord{"month", "か月"};
const Text kGaps{"Gaps", "欠測"};
const Text kNoGaps{"No gaps: every row is there.", "欠測はありません。"};
const Text kGapsSummary{"{1} gaps, {2} rows missing in all ({3}).", "欠測 {1} か所、合計 {2} 行 ({3})。"};
const Text kGapsShown{"The {1} longest are listed.", "長い順に {1} か所を表示します。"};
const Text kGapFrom{"First missing", "欠測の始め"};
const Text kGapTo{"Last missing", "欠測の終わり"};
const Text kLength{"Length", "長さ"};
const Text kMissingRows{"Missing rows", "欠けた行"};
const Text kCharts{"Channels", "チャンネル"};
const Text kChartBand{"line: mean per pixel column; band: min–max", "線: 画素列ごとの平均、帯: 最小–最大"};
const Text kChartPoints{"one point per row", "1行に1点"};
const Text kDailySums{"daily sums", "日合計"};
const Text kMonthlySums{"monthly sums", "月合計"};
const Text kDirectionDots{"vector mean per pixel column", "画素列ごとのベクトル平均"};
const Text kNotCharted{"Not charted (the time of a maximum): see the daily table.",
                       "グラフなし (最大値の起時): 日ごとの表を参照。"};
const Text kNoValues{"No values.", "値がありません。"};
const Text kRange{"range", "範囲"};
const Text kMean{"mean", "平均"};
const Text kTotal{"total", "合計"};
const Text kWindRose{"Wind rose", "風配図"};
const Text kCalm{"calm", "静穏"};
const Text kSpeedFrom{"speed from", "風速は"};
const Text kNoSpeed{"speed unknown", "風速不明"};
const Text kDirectionCol{"Direction", "風向"};
const Text kShare{"Share", "割合"};
const Text kObservations{"{1} observations, calm {2}", "観測 {1} 回、静穏 {2}"};
const Text kDaily{"Daily table", "日ごとの表"};
const Text kMonthly{"Monthly table", "月ごとの表"};
const Text kDailyOpen{"Daily table ({1} days): click to open", "日ごとの表 ({1} 日): クリックで開く"};
const Text kDate{"Date", "日付"};
const Text kMonth{"Month", "月"};
const Text kTimeAxis{"time (logger clock)", "時刻 (ロガーの時計)"};
const Text kFound{"{1} problem(s)", "問題 {1} 件"};
const Text kSeverityError{"error", "異常"};
const Text kSeverityWarning{"warning", "警告"};
const Text kSeverityNote{"note", "情報"};
const Text kShowInChart{"show in chart", "グラフで見る"};
const Text kGeneratedBy{"made by ravelo {1} at {2}", "ravelo {1} で {2} に作成"};
const Text kOrphans{"Logger files that gave no rows", "行を得られなかったロガーファイル"};
const Text kLegendFull{"complete", "欠測なし"};
const Text kLegendNone{"no rows", "行なし"};

// Translates a statistic name; kStats and kKeys are parallel and must keep the same order. An
// unknown name is returned as is, as a pointer into stat, valid while that string lives.
const char* StatText(const std::string& stat) {
  static const Text kStats[] = {
      {"rows", "行数"}, {"complete", "取得率"}, {"mean", "平均"}, {"min", "最小"},
      {"max", "最大"}, {"sum", "合計"}, {"vector mean", "ベクトル平均"}, {"calm", "静穏率"},
      {"at max", "最大時"}};
  static const char* const kKeys[] = {"rows", "complete", "mean", "min", "max",
                                      "sum", "vector mean", "calm", "at max"};
  for (size_t i = 0; i < sizeof kKeys / sizeof *kKeys; ++i) {
    if (stat == kKeys[i]) return T(kStats[i]);
  }
  return stat.c_str();
}

// Replaces {1} to {9} with the matching argument; a placeholder without an argument vanishes and
// any other brace is copied. "{1} gaps" with "3" gives "3 gaps". Arguments are inserted without
// escaping.
std::string Format(const char* text, std::initializer_list<std::string> args) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
      const size_t n = static_cast<size_t>(p[1] - '1');
      if (n < args.size()) out += *(args.begin() + n);
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

// ---- HTML ------------------------------------------------------------------------

// Text as HTML text or attribute value: never markup.
std::string Esc(std::string_view text) {
  // Only the five markup characters are replaced; all other bytes, including UTF-8 sequences, pass
  // through unchanged.
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Num(double v, int decimals) {
  char text[64];
  // Decimals are clamped to 0–6 so the 64-byte buffer always suffices for a sensible value.
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), v);
  std::string s = text;
  // A result made only of '-', '0' and '.' is a rounded negative zero and loses its sign: -0.04
  // with one decimal prints "-0.0" and becomes "0.0".
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Coordinates in the SVG: one decimal is finer than a pixel.
std::string C(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  // A trailing ".0" is dropped to shorten the SVG: 12.0 becomes "12", 12.5 stays "12.5", 0.0
  // becomes "0".
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

std::string Percent(double share) {
  // One decimal from 9.95 % up or at zero, otherwise two: 0.5 gives "50.0 %", 0.0123 gives "1.23
  // %".
  return Num(share * 100, share * 100 >= 9.95 || share == 0 ? 1 : 2) + " %";
}

std::string StepText(int64_t step) {
  // A step that is not positive is unknown and shows as a dash.
  if (step <= 0) return "–";
  return DurationText(step, lang);
}

// ---- Axes ------------------------------------------------------------------------

struct Plot {
  // The plot area inside the 1000 x 236 viewBox; the margins hold the value labels on the left and
  // the time labels below.
  double left = 72, right = 986, top = 26, bottom = 196;  // in a 1000 x 236 box
  int64_t t0 = 0, t1 = 1;
  double lo = 0, hi = 1;
  // Linear from t0 to t1 onto left to right; callers keep t1 > t0.
  double X(int64_t t) const {
    return left + (right - left) * static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
  }
  // Values grow upwards, so lo maps to bottom and hi to top; callers keep hi > lo.
  double Y(double v) const { return bottom - (bottom - top) * (v - lo) / (hi - lo); }
};

// Round tick values 1, 2, 2.5 or 5 times a power of ten apart.
std::vector<double> NiceTicks(double* lo, double* hi, int* decimals) {
  // A flat or empty range (also NaN) is widened by 5 % of |lo|, at least 1, so the scale always
  // has height.
  if (!(*hi > *lo)) {
    const double pad = std::max(1.0, std::fabs(*lo) * 0.05);
    *lo -= pad;
    *hi += pad;
  }
  // Aiming at about five intervals: raw is a fifth of the range and power the largest power of ten
  // not above it.
  const double raw = (*hi - *lo) / 5;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  double step = power;
  // The step is the smallest of 1, 2, 2.5, 5 or 10 times power that reaches raw. Its decimals come
  // from its power of ten, plus one for a 2.5 multiple: 0.25 needs 2, 25 needs 0. Example: 3.2 to
  // 17.9 gives raw 2.94, step 5, no decimals.
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (f * power >= raw) {
      step = f * power;
      break;
    }
  }
  *decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)) +
                              (std::fabs(step / power - 2.5) < 1e-9 ? 1 : 0));
  // The range is widened outwards to whole steps and written back: 3.2 to 17.9 becomes 0 to 20,
  // ticks 0, 5, 10, 15, 20.
  const double first = std::floor(*lo / step) * step;
  const double last = std::ceil(*hi / step) * step;
  *lo = first;
  *hi = last;
  std::vector<double> ticks;
  // Half a step of slack keeps rounding error from dropping the last tick.
  for (double v = first; v <= last + step / 2; v += step) ticks.push_back(v);
  return ticks;
}

struct TimeTick {
  int64_t t;
  std::string label, label2;
};

// Ticks on round times: hours, days, months or years, at most about eight.
std::vector<TimeTick> TimeTicks(int64_t t0, int64_t t1) {
  // For spans up to eight weeks a fixed step is used; longer spans get month or year ticks below.
  std::vector<TimeTick> ticks;
  const int64_t span = t1 - t0;
  static const int64_t kSteps[] = {600, 1800, 3600, 3 * 3600, 6 * 3600, 12 * 3600, kDay, 2 * kDay,
                                   7 * kDay};
  for (int64_t step : kSteps) {
    // The first step leaving at most eight intervals wins: two days (172800 s) give 6-hour ticks,
    // since 172800 / 21600 = 8.
    if (span / step > 8) continue;
    int lastDay = -1;
    // Ticks fall on whole multiples of the step counted from 1970-01-01 00:00, starting at the
    // first one not before t0.
    for (int64_t t = (t0 + step - 1) / step * step; t <= t1; t += step) {
      const std::string iso = IsoText(t);
      TimeTick tick{t, "", ""};
      // Sub-day ticks show HH:MM, with the date below the first tick of each day; longer steps
      // show MM-DD, with the year below the first tick only.
      if (step < kDay) {
        tick.label = iso.substr(11, 5);
        const int day = static_cast<int>(t / kDay);
        if (day != lastDay) tick.label2 = iso.substr(0, 10);
        lastDay = day;
      } else {
        tick.label = iso.substr(5, 5);
        if (ticks.empty()) tick.label2 = iso.substr(0, 4);
      }
      ticks.push_back(tick);
    }
    return ticks;
  }
  // Months, or years.
  int y, m, d;
  analysis::CivilFromDays(t0 / kDay, &y, &m, &d);
  // Months are counted roughly as 30 days; every is the first of the listed strides leaving at
  // most eight ticks.
  const int64_t months = span / (30 * kDay);
  int every = 1;
  for (int e : {1, 2, 3, 6, 12, 24, 60, 120}) {
    every = e;
    if (months / e <= 8) break;
  }
  // The first tick is the next first of a month unless t0 is exactly midnight on the 1st; month 13
  // rolls into the next year.
  int month = m + (d > 1 || t0 % kDay != 0 ? 1 : 0), year = y;
  if (month > 12) {
    month -= 12;
    ++year;
  }
  // Ticks are aligned to the stride: every 3 months they fall in months 1, 4, 7, 10, and for
  // strides over a year only on years divisible by every / 12. Example: a one-year span from
  // 2023-03-15 gives every 2 and ticks from May onwards every second month.
  while ((month - 1) % std::min(every, 12) != 0 || (every > 12 && year % (every / 12) != 0)) {
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  // One tick per stride until past t1, labelled "YYYY" for yearly strides and "YYYY-MM" otherwise.
  for (;;) {
    const int64_t t = analysis::DaysFromCivil(year, month, 1) * kDay;
    if (t > t1) break;
    char text[16];
    if (every >= 12) {
      std::snprintf(text, sizeof text, "%04d", year);
    } else {
      std::snprintf(text, sizeof text, "%04d-%02d", year, month);
    }
    ticks.push_back({t, text, ""});
    month += every;
    while (month > 12) {
      month -= 12;
      ++year;
    }
  }
  return ticks;
}

// Draws a vertical grid line and a label per tick, the second label line one text line lower, and
// the axis title at the bottom right.
void TimeAxis(const Plot& p, std::string* out) {
  *out += "<g class=\"x-axis\">";
  for (const TimeTick& tick : TimeTicks(p.t0, p.t1)) {
    // A label within 24 px of either end is anchored at that end so it stays inside the chart.
    const double at = p.X(tick.t);
    const std::string x = C(at);
    // Labels at the ends stay inside the chart.
    const char* anchor = at - p.left < 24 ? "start" : p.right - at < 24 ? "end" : "middle";
    *out += "<line class=\"grid\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + C(p.top) + "\" y2=\"" +
            C(p.bottom) + "\"/><text x=\"" + x + "\" y=\"" + C(p.bottom + 15) +
            "\" text-anchor=\"" + anchor + "\">" + Esc(tick.label);
    if (!tick.label2.empty()) {
      *out += "<tspan x=\"" + x + "\" dy=\"14\">" + Esc(tick.label2) + "</tspan>";
    }
    *out += "</text>";
  }
  *out += "<text class=\"axis-title\" x=\"" + C(p.right) + "\" y=\"" + C(p.bottom + 36) +
          "\" text-anchor=\"end\">" + T(kTimeAxis) + "</text></g>";
}

// Draws a grid line and label per tick value, the unit above the axis, and the left and bottom
// axis lines. names, when given, replaces the number labels and must hold one entry per tick.
void ValueAxis(const Plot& p, const std::vector<double>& ticks, int decimals,
               const std::string& unit, std::string* out, const char* const* names = nullptr) {
  *out += "<g class=\"y-axis\">";
  for (size_t i = 0; i < ticks.size(); ++i) {
    const std::string y = C(p.Y(ticks[i]));
    *out += "<line class=\"grid\" x1=\"" + C(p.left) + "\" x2=\"" + C(p.right) + "\" y1=\"" + y +
            "\" y2=\"" + y + "\"/><text x=\"" + C(p.left - 6) + "\" y=\"" + y +
            "\" dy=\"4\" text-anchor=\"end\">" +
            (names != nullptr ? std::string(names[i]) : Num(ticks[i], decimals)) + "</text>";
  }
  *out += "<text class=\"axis-title\" x=\"" + C(p.left - 6) + "\" y=\"" + C(p.top - 12) +
          "\" text-anchor=\"end\">" + Esc(unit) + "</text>";
  *out += "<line class=\"axis\" x1=\"" + C(p.left) + "\" x2=\"" + C(p.left) + "\" y1=\"" +
          C(p.top) + "\" y2=\"" + C(p.bottom) + "\"/><line class=\"axis\" x1=\"" + C(p.left) +
          "\" x2=\"" + C(p.right) + "\" y1=\"" + C(p.bottom) + "\" y2=\"" + C(p.bottom) + "\"/></g>";
}

// The problems shown on a chart (channel c, or -1: the completeness strip).
void Markers(const Station& s, int station, int channel, const Plot& p, double top, double bottom,
             std::string* out) {
  // k is the problem's index in s.problems, the same index Problems uses for its links, so each
  // marker's id matches its list entry.
  for (size_t k = 0; k < s.problems.size(); ++k) {
    const Problem& pr = s.problems[k];
    // Only the problems of this chart are drawn; logger checks have no time and are skipped.
    if (pr.channel != channel || pr.kind == "logger") continue;  // a logger file's check has no time
    const std::string id = "s" + std::to_string(station) + "-p" + std::to_string(k);
    // A voltage trend is drawn as a line over the whole period instead of a marked interval.
    if (pr.kind == "voltage-trend" && channel >= 0) {
      // The trend itself, dashed, through the mean at the mean time.
      const Channel& c = s.channels[static_cast<size_t>(channel)];
      // The line passes through the mean value (value2) at the mean time st / n with the slope per
      // day, value / 30; its ends are clamped to the plot area.
      const double n = static_cast<double>(std::max<uint64_t>(c.count, 1));
      const double tMean = c.st / n, perDay = pr.value / 30;
      auto at = [&](int64_t t) {
        return pr.value2 + perDay * (static_cast<double>(t - s.info.first) / kDay - tMean);
      };
      *out += "<g class=\"marker trend\" id=\"" + id + "\"><title>" + Esc(ProblemText(s, pr, lang)) +
              "</title><line x1=\"" + C(p.X(pr.from)) + "\" y1=\"" + C(std::clamp(p.Y(at(pr.from)), p.top, p.bottom)) +
              "\" x2=\"" + C(p.X(pr.to)) + "\" y2=\"" + C(std::clamp(p.Y(at(pr.to)), p.top, p.bottom)) + "\"/></g>";
      continue;
    }
    // Other problems mark from their first time to one bin past their last, clamped to the plot.
    double x1 = p.X(pr.from), x2 = p.X(pr.to + s.binWidth);
    x1 = std::clamp(x1, p.left, p.right);
    x2 = std::clamp(x2, p.left, p.right);
    // Intervals narrower than 3 px are drawn 3 px wide, centred on their start, so single instants
    // stay visible; a small triangle above points at each marker.
    if (x2 - x1 < 3) {
      x1 -= 1.5;
      x2 = x1 + 3;
    }
    *out += "<g class=\"marker\" id=\"" + id + "\"><title>" + Esc(ProblemText(s, pr, lang)) + "</title><rect x=\"" + C(x1) + "\" y=\"" +
            C(top) + "\" width=\"" + C(x2 - x1) + "\" height=\"" + C(bottom - top) +
            "\"/><path d=\"M" + C((x1 + x2) / 2 - 6) + " " + C(top - 9) + "h12l-6 8z\"/></g>";
  }
}

// ---- The parts of a station ------------------------------------------------------

std::string Id(int station, const std::string& what) { return "s" + std::to_string(station) + "-" + what; }

// The station's facts table followed by the note that times are the logger's clock.
void Header(const Station& s, const Facts& facts, std::string* out) {
  const cli::StreamStation& info = s.info;
  *out += "<table class=\"facts\">";
  auto row = [&](const std::string& name, const std::string& value) {
    *out += "<tr><th>" + name + "</th><td>" + value + "</td></tr>";
  };
  // Six memo rows, from info.memos[0] to [5], each shown preformatted.
  for (int k = 0; k < 6; ++k) {
    row(std::string(T(kMemo)) + " " + std::to_string(k + 1),
        "<span class=\"memo\">" + Esc(info.memos[k]) + "</span>");
  }
  if (s.rows == 0) {
    row(T(kPeriod), "–");
  } else {
    // The duration covers the last row's own step: 00:00 to 23:50 at a 600 s step reads "1 d".
    row(T(kPeriod), Esc(TimeText(info.first)) + " – " + Esc(TimeText(info.last)) + " (" +
                        Esc(DurationText(info.last - info.first + std::max<int64_t>(info.step, 0), lang)) +
                        ")");
  }
  std::string files;
  // Files are the logger files when the station has any; otherwise its CSV files, all named when
  // there are three or fewer, else the first and the last.
  if (!s.loggers.empty()) {
    files = std::to_string(s.loggers.size()) + " " + T(s.loggers.size() == 1 ? kLoggerFile : kLoggerFiles) + ": ";
    for (size_t i = 0; i < s.loggers.size(); ++i) files += (i ? ", " : "") + Esc(s.loggers[i]);
  } else {
    files = std::to_string(info.files.size()) + " " + T(info.files.size() == 1 ? kCsvFile : kCsvFiles);
    if (info.files.size() <= 3) {
      files += ": ";
      for (size_t i = 0; i < info.files.size(); ++i) files += (i ? ", " : "") + Esc(info.files[i].path);
    } else {
      files += " (" + Esc(info.files.front().path) + " … " + Esc(info.files.back().path) + ")";
    }
  }
  row(T(kFiles), files);
  row(T(kRows), std::to_string(s.rows));
  row(T(kInterval), Esc(StepText(info.step)));
  (void)facts;
  *out += "</table><p class=\"note\">" + std::string(T(kClock)) + "</p>";
}

// Any severity other than error or warning reads as a note.
const char* SeverityText(Severity severity) {
  switch (severity) {
    case Severity::kError: return T(kSeverityError);
    case Severity::kWarning: return T(kSeverityWarning);
    default: return T(kSeverityNote);
  }
}

const char* SeverityClass(Severity severity) {
  switch (severity) {
    case Severity::kError: return "error";
    case Severity::kWarning: return "warning";
    default: return "note";
  }
}

// The problem list, in the order of s.problems; the link's target ids match those written by
// Markers and Charts.
void Problems(const Station& s, int station, std::string* out) {
  *out += "<h3>" + std::string(T(kProblems)) + "</h3>";
  if (s.problems.empty()) {
    *out += "<p class=\"ok\">" + std::string(T(kNoProblems)) + "</p>";
    return;
  }
  *out += "<ol class=\"problems\">";
  for (size_t k = 0; k < s.problems.size(); ++k) {
    const Problem& p = s.problems[k];
    // A problem without a channel belongs to the completeness strip.
    const std::string target = p.channel >= 0 ? Id(station, "c" + std::to_string(p.channel))
                                              : Id(station, "completeness");
    *out += "<li class=\"problem " + std::string(SeverityClass(p.severity)) + "\" data-kind=\"" +
            Esc(p.kind) + "\"><span class=\"severity\">" + SeverityText(p.severity) + "</span> " +
            Esc(ProblemText(s, p, lang));
    // Logger checks have no marker, so they get no link.
    if (p.kind != "logger") {
      *out += " <a href=\"#" + Id(station, "p" + std::to_string(k)) + "\" data-chart=\"" + target + "\">" +
              T(kShowInChart) + " →</a>";
    }
    *out += "</li>";
  }
  *out += "</ol>";
}

// Colour classes of completeness.
const char* CompletenessColour(double share, bool any) {
  // Cells without rows are dark red whatever the share; from 99.95 % a cell counts as complete.
  if (!any) return "#7f1d1d";
  if (share >= 0.9995) return "#2e7d32";
  if (share >= 0.9) return "#9ccc65";
  if (share >= 0.5) return "#ffb300";
  if (share > 0) return "#e64a19";
  return "#7f1d1d";
}

// Draws the completeness strip, one cell per day or per month, then the gap summary and the table
// of the longest gaps.
void Completeness(const Station& s, int station, std::string* out) {
  *out += "<h3>" + std::string(T(kCompleteness)) + "</h3>";
  Plot p;
  p.top = 22;
  p.bottom = 58;
  // Monthly cells from 400 days on, the same limit BeginStation uses for monthly bars.
  const bool months = s.dayRows.size() > 400;
  struct Cell {
    int64_t from, to;
    uint64_t rows, expected;
  };
  std::vector<Cell> cells;
  // Each day is added to the last cell; months start a new cell on the 1st or at the first day, so
  // a partial first month still gets one.
  for (size_t i = 0; i < s.dayRows.size(); ++i) {
    const int64_t day = s.firstDay + static_cast<int64_t>(i);
    const int64_t from = day * kDay;
    const uint64_t expected = static_cast<uint64_t>(s.ExpectedOn(day));
    if (months) {
      int y, m, d;
      analysis::CivilFromDays(day, &y, &m, &d);
      if (cells.empty() || d == 1) {
        cells.push_back({from, from, 0, 0});
      }
    } else {
      cells.push_back({from, from, 0, 0});
    }
    Cell& c = cells.back();
    c.to = from + kDay;
    c.rows += s.dayRows[i];
    c.expected += expected;
  }
  p.t0 = cells.front().from;
  p.t1 = cells.back().to;
  *out += "<svg class=\"strip\" viewBox=\"0 0 1000 110\" role=\"img\" aria-label=\"" +
          std::string(T(kCompleteness)) + "\">";
  for (const Cell& c : cells) {
    // Share of rows present over rows expected; with nothing expected a cell with rows counts as
    // full and one without as empty.
    const double share = c.expected > 0 ? static_cast<double>(c.rows) / c.expected : (c.rows > 0 ? 1 : 0);
    const double x1 = p.X(c.from), x2 = p.X(c.to);
    // The title shows "YYYY-MM" for months and "YYYY-MM-DD" for days.
    const std::string label = IsoText(c.from).substr(0, months ? 7 : 10);
    *out += "<rect class=\"day\" x=\"" + C(x1) + "\" y=\"" + C(p.top) + "\" width=\"" +
            C(std::max(0.5, x2 - x1 - (x2 - x1 > 4 ? 1 : 0))) + "\" height=\"" + C(p.bottom - p.top) +
            "\" fill=\"" + CompletenessColour(share, c.rows > 0) + "\" data-share=\"" + Num(share, 4) +
            "\"><title>" + Esc(label) + ": " + std::to_string(c.rows) + " / " +
            std::to_string(c.expected) + " (" + Percent(std::min(share, 1.0)) + ")</title></rect>";
  }
  // The axis uses the strip's own top and bottom so its labels sit under the strip.
  Plot axis = p;
  axis.top = p.top;
  axis.bottom = p.bottom;
  std::string ticks;
  TimeAxis(axis, &ticks);
  *out += ticks;
  // Problems with channel -1, such as gaps and clock jumps, are marked on the strip.
  Markers(s, station, -1, p, p.top, p.bottom, out);
  *out += "</svg><p class=\"legend\">" +
          Format(T(kCompletenessNote), {months ? T(kMonthWord) : T(kDayWord)});
  const struct {
    const char* colour;
    std::string text;
  } legend[] = {{"#2e7d32", T(kLegendFull)}, {"#9ccc65", "≥ 90 %"}, {"#ffb300", "≥ 50 %"},
                {"#e64a19", "< 50 %"},       {"#7f1d1d", T(kLegendNone)}};
  for (const auto& l : legend) {
    *out += " <span class=\"key\"><i style=\"background:" + std::string(l.colour) + "\"></i>" +
            Esc(l.text) + "</span>";
  }
  *out += "</p>";

  *out += "<h4>" + std::string(T(kGaps)) + "</h4>";
  // Without any gaps only the good-news line is written and the table is skipped.
  if (s.gapCount == 0) {
    *out += "<p class=\"ok\">" + std::string(T(kNoGaps)) + "</p>";
    return;
  }
  *out += "<p>" + Format(T(kGapsSummary), {std::to_string(s.gapCount), std::to_string(s.missingRows),
                                            DurationText(static_cast<int64_t>(s.missingRows) * s.info.step, lang)});
  // The note that only the longest are shown appears when AddGap or EndStation dropped some.
  if (s.gapCount > s.gaps.size()) *out += " " + Format(T(kGapsShown), {std::to_string(s.gaps.size())});
  *out += "</p><table class=\"gaps\"><thead><tr><th>" + std::string(T(kGapFrom)) + "</th><th>" +
          T(kGapTo) + "</th><th>" + T(kLength) + "</th><th>" + T(kMissingRows) +
          "</th></tr></thead><tbody>";
  for (const Gap& g : s.gaps) {
    *out += "<tr><td>" + Esc(TimeText(g.from)) + "</td><td>" + Esc(TimeText(g.to)) + "</td><td>" +
            Esc(DurationText(g.length, lang)) + "</td><td class=\"n\">" + std::to_string(g.missing) +
            "</td></tr>";
  }
  *out += "</tbody></table>";
}

std::string ChartTitle(const Channel& c) {
  return Esc(c.label);
}

// Draws a kLine or kDirection channel from its bins over the full bin range, binStart to binStart
// + binWidth * bins.
void LineChart(const Station& s, int station, int index, std::string* out) {
  const Channel& c = s.channels[static_cast<size_t>(index)];
  Plot p;
  p.t0 = s.binStart;
  p.t1 = s.binStart + s.binWidth * s.bins;
  double lo = c.min, hi = c.max;
  int decimals = 0;
  std::vector<double> ticks;
  const char* const kCompass[] = {"N", "E", "S", "W", "N"};
  // Directions use a fixed 0–360 scale labelled N, E, S, W, N; other values get round ticks around
  // their whole-period minimum and maximum.
  if (c.chart == ChartKind::kDirection) {
    lo = 0;
    hi = 360;
    ticks = {0, 90, 180, 270, 360};
  } else {
    ticks = NiceTicks(&lo, &hi, &decimals);
  }
  p.lo = lo;
  p.hi = hi;
  bool band = false;
  // A band is drawn only when some bin holds more than one value; otherwise its minimum and
  // maximum equal the mean.
  for (const Bin& b : c.bins) band = band || b.count > 1;
  *out += "<svg class=\"chart\" viewBox=\"0 0 1000 236\" data-channel=\"" + Esc(c.key) +
          "\" role=\"img\" aria-label=\"" + Esc(c.label) + "\">";
  ValueAxis(p, ticks, decimals, c.chart == ChartKind::kDirection ? "" : c.unit, out,
            c.chart == ChartKind::kDirection ? kCompass : nullptr);
  TimeAxis(p, out);
  // Each bin is drawn at its middle.
  auto xOf = [&](size_t i) { return p.X(s.binStart + s.binWidth * static_cast<int64_t>(i) + s.binWidth / 2); };
  if (c.chart == ChartKind::kDirection) {
    std::string dots;
    for (size_t i = 0; i < c.bins.size(); ++i) {
      const Bin& b = c.bins[i];
      // Empty bins and bins of only calm readings have no direction to show.
      if (b.count == 0 || b.count == b.calm) continue;
      // atan2 of the summed sines and cosines is the vector mean in (-180, 180]; sumSin -1 with
      // sumCos 0 gives -90, moved to 270.
      double deg = std::atan2(b.sumSin, b.sumCos) * 180 / M_PI;
      // Zero and negatives are moved up by 360, so due north plots at the top, 360.
      if (deg <= 0) deg += 360;
      // Each dot is a zero-length segment that the style's round line caps draw as a point.
      dots += "M" + C(xOf(i)) + " " + C(p.Y(deg)) + "h0";
    }
    *out += "<path class=\"dots\" d=\"" + dots + "\"/>";
  } else {
    if (band) {
      std::string poly;
      size_t i = 0;
      // Each run of non-empty bins becomes one closed polygon: maxima from left to right, then
      // minima back from right to left, so empty bins leave a break.
      while (i < c.bins.size()) {
        if (c.bins[i].count == 0) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < c.bins.size() && c.bins[j].count > 0) ++j;
        poly += "M";
        for (size_t k = i; k < j; ++k) poly += C(xOf(k)) + " " + C(p.Y(c.bins[k].max)) + (k + 1 < j ? "L" : "");
        for (size_t k = j; k-- > i;) poly += "L" + C(xOf(k)) + " " + C(p.Y(c.bins[k].min));
        poly += "Z";
        i = j;
      }
      *out += "<path class=\"band\" d=\"" + poly + "\"/>";
    }
    std::string line;
    bool open = false;
    size_t lone = 0;
    // The mean line restarts with a move at every run after an empty bin, so it never bridges
    // missing data.
    for (size_t i = 0; i < c.bins.size(); ++i) {
      const Bin& b = c.bins[i];
      if (b.count == 0) {
        open = false;
        continue;
      }
      line += (open ? "L" : "M") + C(xOf(i)) + " " + C(p.Y(b.sum / b.count));
      if (!open) ++lone;
      open = true;
    }
    *out += "<path class=\"mean\" d=\"" + line + "\"/>";
    (void)lone;
  }
  Markers(s, station, index, p, p.top, p.bottom, out);
  *out += "</svg>";
}

// Draws the bar chart of a kBars channel from its daily or monthly sums.
void BarChart(const Station& s, int station, int index, std::string* out) {
  const Channel& c = s.channels[static_cast<size_t>(index)];
  Plot p;
  // Slots of days or months.
  auto slotStart = [&](size_t i) -> int64_t {
    // Slot i starts at day firstDay + i, or at month firstMonth + i, whose index m decodes as year
    // m / 12 and month m % 12 + 1: 24292 gives 2024-05-01.
    if (!s.monthlySums) return (s.firstDay + static_cast<int64_t>(i)) * kDay;
    const int64_t m = s.firstMonth + static_cast<int64_t>(i);
    return analysis::DaysFromCivil(static_cast<int>(m / 12), static_cast<int>(m % 12) + 1, 1) * kDay;
  };
  p.t0 = slotStart(0);
  // The time axis ends at the start of the slot after the last, so the last bar has its full
  // width.
  p.t1 = slotStart(c.sums.size());
  double hi = 0;
  for (double v : c.sums) hi = std::max(hi, v);
  double lo = 0;
  // The scale always starts at zero; with no positive sum it runs to 1 so Y still has a range.
  if (hi <= 0) hi = 1;
  int decimals = 0;
  const std::vector<double> ticks = NiceTicks(&lo, &hi, &decimals);
  p.lo = lo;
  p.hi = hi;
  *out += "<svg class=\"chart bars\" viewBox=\"0 0 1000 236\" data-channel=\"" + Esc(c.key) +
          "\" role=\"img\" aria-label=\"" + Esc(c.label) + "\">";
  ValueAxis(p, ticks, decimals, c.unit, out);
  TimeAxis(p, out);
  for (size_t i = 0; i < c.sums.size(); ++i) {
    // Slots without values and sums of zero or less are not drawn.
    if (!c.sumHas[i] || c.sums[i] <= 0) continue;
    const double x1 = p.X(slotStart(i)), x2 = p.X(slotStart(i + 1));
    // Bars fill 80 % of their slot, at least 0.8 px, centred in it.
    const double w = std::max(0.8, (x2 - x1) * 0.8);
    const double y = p.Y(c.sums[i]);
    *out += "<rect class=\"bar\" x=\"" + C(x1 + (x2 - x1 - w) / 2) + "\" y=\"" + C(y) + "\" width=\"" +
            C(w) + "\" height=\"" + C(p.bottom - y) + "\"><title>" +
            Esc(IsoText(slotStart(i)).substr(0, s.monthlySums ? 7 : 10)) + ": " +
            Num(c.sums[i], c.decimals) + " " + Esc(c.unit) + "</title></rect>";
  }
  Markers(s, station, index, p, p.top, p.bottom, out);
  *out += "</svg>";
}

// One block per channel, with the id "s<station>-c<index>" that problem links name in data-chart.
void Charts(const Station& s, int station, std::string* out) {
  for (size_t i = 0; i < s.channels.size(); ++i) {
    const Channel& c = s.channels[i];
    *out += "<div class=\"block channel\" id=\"" + Id(station, "c" + std::to_string(i)) + "\"><h3>" +
            ChartTitle(c) + "</h3>";
    // Channels without a chart, and channels without a single value, get only a note.
    if (c.chart == ChartKind::kNone) {
      *out += "<p class=\"note\">" + std::string(T(kNotCharted)) + "</p></div>";
      continue;
    }
    if (c.count == 0) {
      *out += "<p class=\"note\">" + std::string(T(kNoValues)) + "</p></div>";
      continue;
    }
    std::string what;
    if (c.chart == ChartKind::kBars) {
      what = T(s.monthlySums ? kMonthlySums : kDailySums);
      what += "; " + std::string(T(kTotal)) + " " + Num(c.sum, c.decimals) + " " + Esc(c.unit);
    } else if (c.chart == ChartKind::kDirection) {
      what = T(kDirectionDots);
    } else {
      // The band text applies when bins are wider than the step and so hold several rows;
      // otherwise each bin is one row. The mean prints with one decimal more than the data.
      what = s.binWidth > s.info.step ? T(kChartBand) : T(kChartPoints);
      what += "; " + std::string(T(kRange)) + " " + Num(c.min, c.decimals) + " … " +
              Num(c.max, c.decimals) + " " + Esc(c.unit) + ", " + T(kMean) + " " +
              Num(c.sum / static_cast<double>(c.count), c.decimals + 1) + " " + Esc(c.unit);
    }
    *out += "<p class=\"note\">" + what + "</p>";
    if (c.chart == ChartKind::kBars) {
      BarChart(s, station, static_cast<int>(i), out);
    } else {
      LineChart(s, station, static_cast<int>(i), out);
    }
    *out += "</div>";
  }
}

// One colour per speed class in kSpeedLimits order; the sixth, grey, is the unknown-speed class.
const char* const kSpeedColours[kSpeedClasses + 1] = {"#c6dbef", "#6baed6", "#2171b5", "#f16913",
                                                      "#a50f15", "#9e9e9e"};

// Draws wind rose r: stacked sectors by speed class, the calm share in the centre, the speed
// legend and a table of sector shares.
void Rose(const Station& s, int station, size_t r, std::string* out) {
  const WindRose& rose = s.roses[r];
  const Channel& d = s.channels[rose.direction];
  *out += "<div class=\"block rose\" id=\"" + Id(station, "rose" + std::to_string(r)) + "\"><h3>" +
          T(kWindRose) + ": " + Esc(d.label) + "</h3>";
  // total is at least 1 so the shares below never divide by zero; every share is of all
  // observations, calms included.
  const double total = static_cast<double>(std::max<uint64_t>(rose.total, 1));
  *out += "<p class=\"note\">" +
          Format(T(kObservations), {std::to_string(rose.total), Percent(rose.calm / total)});
  if (rose.speed >= 0) {
    *out += "; " + std::string(T(kSpeedFrom)) + " " + Esc(s.channels[static_cast<size_t>(rose.speed)].label);
  }
  *out += "</p><div class=\"rose-row\">";
  // A sector's share sums every speed class, the unknown class included; calms belong to no
  // sector.
  double sectorShare[16] = {}, maxShare = 0;
  for (int k = 0; k < 16; ++k) {
    uint64_t n = 0;
    for (int c = 0; c <= kSpeedClasses; ++c) n += rose.counts[k][c];
    sectorShare[k] = n / total;
    maxShare = std::max(maxShare, sectorShare[k]);
  }
  // Rings at round shares.
  double ring = 0.05;
  // The ring spacing is the first of 1, 2, 5, 10 or 20 % giving at most five rings up to the
  // largest sector, and 20 % past that.
  for (double r2 : {0.01, 0.02, 0.05, 0.1, 0.2}) {
    ring = r2;
    if (maxShare / r2 <= 5) break;
  }
  // The outer ring is the largest share rounded up to whole rings: 13.7 % gives 5 % rings and an
  // outer ring at 15 %.
  const double outer = std::max(ring, std::ceil(maxShare / ring - 1e-9) * ring);
  const double cx = 200, cy = 200, inner = 26, radius = 165;
  // Shares map linearly from the calm circle's edge, 0 at 26 px, to the outer ring at 165 px.
  auto rad = [&](double share) { return inner + (radius - inner) * share / outer; };
  // Degrees clockwise from north: x grows with the sine, and y shrinks with the cosine because
  // SVG's y axis points down.
  auto pt = [&](double degrees, double r0) {
    const double a = degrees * M_PI / 180;
    return C(cx + r0 * std::sin(a)) + " " + C(cy - r0 * std::cos(a));
  };
  *out += "<svg class=\"windrose\" viewBox=\"0 0 400 400\" role=\"img\" aria-label=\"" +
          std::string(T(kWindRose)) + "\">";
  for (double v = ring; v <= outer + 1e-9; v += ring) {
    // Ring labels sit along 157.5 degrees, between the spokes.
    const double a = 157.5 * M_PI / 180;  // labelled towards SSE, where the wind seldom is strongest
    *out += "<circle class=\"ring\" cx=\"200\" cy=\"200\" r=\"" + C(rad(v)) + "\"/><text class=\"ring-label\" x=\"" +
            C(cx + rad(v) * std::sin(a) + 2) + "\" y=\"" + C(cy - rad(v) * std::cos(a) + 10) + "\">" +
            Num(v * 100, 0) + " %</text>";
  }
  // Spokes only at the four cardinal directions, every fourth sector.
  for (int k = 0; k < 16; k += 4) {
    *out += "<line class=\"spoke\" x1=\"200\" y1=\"200\" x2=\"" + C(cx + radius * std::sin(k * M_PI / 8)) +
            "\" y2=\"" + C(cy - radius * std::cos(k * M_PI / 8)) + "\"/>";
  }
  for (int k = 0; k < 16; ++k) {
    // Each sector spans 9 degrees either side of its point, 18 of 22.5, leaving a small gap
    // between neighbours.
    const double a1 = k * 22.5 - 9, a2 = k * 22.5 + 9;
    *out += "<g class=\"sector\" data-point=\"" + std::string(analysis::kCompassPoints16[k]) +
            "\" data-share=\"" + Num(sectorShare[k] * 100, 2) + "\"><title>" +
            analysis::kCompassPoints16[k] + ": " + Percent(sectorShare[k]) + "</title>";
    double cumulative = 0;
    // Speed classes stack outwards from the calm circle, each ring segment from the cumulative
    // share before it to the one after it; the outer arc runs clockwise and the inner one back.
    for (int c = 0; c <= kSpeedClasses; ++c) {
      if (rose.counts[k][c] == 0) continue;
      const double r1 = rad(cumulative);
      cumulative += rose.counts[k][c] / total;
      const double r2 = rad(cumulative);
      *out += "<path fill=\"" + std::string(kSpeedColours[c]) + "\" d=\"M" + pt(a1, r1) + "L" + pt(a1, r2) +
              "A" + C(r2) + " " + C(r2) + " 0 0 1 " + pt(a2, r2) + "L" + pt(a2, r1) + "A" + C(r1) + " " +
              C(r1) + " 0 0 0 " + pt(a1, r1) + "Z\"/>";
    }
    *out += "</g>";
  }
  *out += "<circle class=\"calm\" cx=\"200\" cy=\"200\" r=\"" + C(inner) +
          "\"/><text class=\"calm-label\" x=\"200\" y=\"197\" text-anchor=\"middle\">" + T(kCalm) +
          "</text><text class=\"calm-label\" x=\"200\" y=\"211\" text-anchor=\"middle\">" +
          Percent(rose.calm / total) + "</text>";
  // Cardinal letters are placed 16 px outside the chart radius.
  const char* const kCardinal[] = {"N", "E", "S", "W"};
  for (int k = 0; k < 4; ++k) {
    const double a = k * M_PI / 2;
    *out += "<text class=\"cardinal\" x=\"" + C(cx + (radius + 16) * std::sin(a)) + "\" y=\"" +
            C(cy - (radius + 16) * std::cos(a) + 5) + "\" text-anchor=\"middle\">" + kCardinal[k] + "</text>";
  }
  *out += "</svg><div><p class=\"legend\">";
  // Legend units come from the speed channel, or "m/s" when the rose has none.
  const std::string unit = rose.speed >= 0 ? s.channels[static_cast<size_t>(rose.speed)].unit : "m/s";
  bool unknown = false;
  // The unknown-speed entry is shown only when some sector counted one.
  for (int k = 0; k < 16; ++k) unknown = unknown || rose.counts[k][kSpeedClasses] > 0;
  // Class labels come from kSpeedLimits: "< 2", then "2–4" and so on, and "≥ 8" for the last known
  // class.
  for (int c = 0; c <= kSpeedClasses; ++c) {
    std::string text;
    if (c == kSpeedClasses) {
      if (!unknown) break;
      text = T(kNoSpeed);
    } else if (c == 0) {
      text = "< " + Num(kSpeedLimits[0], 0) + " " + unit;
    } else if (c == kSpeedClasses - 1) {
      text = "≥ " + Num(kSpeedLimits[c - 1], 0) + " " + unit;
    } else {
      text = Num(kSpeedLimits[c - 1], 0) + "–" + Num(kSpeedLimits[c], 0) + " " + unit;
    }
    *out += "<span class=\"key\"><i style=\"background:" + std::string(kSpeedColours[c]) + "\"></i>" +
            Esc(text) + "</span> ";
  }
  *out += "</p><table class=\"rose-table\"><thead><tr><th>" + std::string(T(kDirectionCol)) + "</th><th>" +
          T(kShare) + "</th></tr></thead><tbody>";
  for (int k = 0; k < 16; ++k) {
    *out += "<tr><td>" + std::string(analysis::kCompassPoints16[k]) + "</td><td class=\"n\">" +
            Percent(sectorShare[k]) + "</td></tr>";
  }
  *out += "<tr><td>" + std::string(T(kCalm)) + "</td><td class=\"n\">" + Percent(rose.calm / total) +
          "</td></tr></tbody></table></div></div></div>";
}

// A cell of the day or month table for the page.
std::string CellText(const Station& s, size_t i, const std::string& cell) {
  // An empty cell stays empty; completeness and calm are stored as fractions and printed as
  // percentages, "0.993" as "99.3 %".
  if (cell.empty()) return "";
  const std::string& stat = s.dailyStats[i];
  if (stat == "completeness" || stat == "calm") {
    return Percent(std::strtod(cell.c_str(), nullptr));
  }
  // Vector means get a degree sign; other cells are printed as the summary gave them.
  if (stat == "vector mean") return Esc(cell) + "°";
  return Esc(cell);
}

// The table has two header rows: the first names each channel over its consecutive cells, the
// second each statistic.
void Table(const Station& s, const std::vector<DayRow>& rows, bool months, std::string* out) {
  *out += "<table class=\"daily\"><thead><tr><th rowspan=\"2\">" + std::string(T(months ? kMonth : kDate)) +
          "</th><th rowspan=\"2\">" + StatText("rows") + "</th><th rowspan=\"2\">" +
          StatText("complete") + "</th>";
  // From cell 2 on; rows and completeness take both header rows through rowspan.
  for (size_t i = 2; i < s.dailyStats.size();) {
    size_t j = i;
    while (j < s.dailyStats.size() && s.dailyChannel[j] == s.dailyChannel[i]) ++j;
    *out += "<th colspan=\"" + std::to_string(j - i) + "\">" +
            Esc(s.channels[static_cast<size_t>(s.dailyChannel[i])].label) + "</th>";
    i = j;
  }
  *out += "</tr><tr>";
  // One statistic heading per cell, in the order of dailyStats, which matches the order of every
  // row's cells.
  for (size_t i = 2; i < s.dailyStats.size(); ++i) *out += "<th>" + std::string(StatText(s.dailyStats[i])) + "</th>";
  *out += "</tr></thead><tbody>";
  // The first column shows "YYYY-MM" for months and "YYYY-MM-DD" for days.
  for (const DayRow& row : rows) {
    *out += "<tr><td>" + IsoText(row.day).substr(0, months ? 7 : 10) + "</td>";
    for (size_t i = 0; i < row.cells.size(); ++i) *out += "<td>" + CellText(s, i, row.cells[i]) + "</td>";
    *out += "</tr>";
  }
  *out += "</tbody></table>";
}

// Periods of more than 62 days show the monthly table and fold the daily one into a closed details
// element; shorter periods show only the daily table, open.
void Daily(const Station& s, int station, std::string* out) {
  *out += "<div class=\"block tables\" id=\"" + Id(station, "daily") + "\">";
  const bool longPeriod = s.daily.size() > 62;
  if (longPeriod) {
    *out += "<h3>" + std::string(T(kMonthly)) + "</h3><div class=\"scroll\">";
    Table(s, s.monthly, true, out);
    *out += "</div><details><summary>" + Format(T(kDailyOpen), {std::to_string(s.daily.size())}) +
            "</summary><div class=\"scroll\">";
  } else {
    *out += "<details open><summary>" + std::string(T(kDaily)) + "</summary><div class=\"scroll\">";
  }
  Table(s, s.daily, false, out);
  *out += "</div></details></div>";
}

// Print rules show folded tables without their summary line, let wide tables flow, and start each
// station on a new page except the first.
const char kStyle[] = R"(
:root{--ink:#1f2933;--muted:#52606d;--line:#cbd2d9;--accent:#1565c0;--bad:#c62828;--warn:#ef6c00}
*{box-sizing:border-box}
body{font:14px/1.45 system-ui,"Noto Sans CJK JP","Hiragino Sans","Yu Gothic",sans-serif;color:var(--ink);margin:0 auto;max-width:1240px;padding:16px 20px;background:#fff}
h1{font-size:22px;margin:0 0 4px}h2{font-size:19px;margin:28px 0 8px;padding-bottom:4px;border-bottom:2px solid var(--ink)}
h3{font-size:16px;margin:0 0 6px}h4{font-size:14px;margin:12px 0 4px}
.block{border:1px solid var(--line);border-radius:6px;padding:12px 14px;margin:12px 0;break-inside:avoid;page-break-inside:avoid}
.note,.legend{color:var(--muted);margin:2px 0 6px}
.ok{color:#2e7d32}
table{border-collapse:collapse}
th,td{padding:2px 8px;border-bottom:1px solid #e4e7eb;text-align:left;vertical-align:top}
td.n,table.daily td{text-align:right;font-variant-numeric:tabular-nums}
table.daily td:first-child{text-align:left;white-space:nowrap}
table.daily th{text-align:center;font-weight:600;background:#f5f7fa}
table.daily{font-size:11.5px}table.daily td{white-space:nowrap}table.daily th,table.daily td{padding:2px 3px}
table.facts th{font-weight:600;color:var(--muted);white-space:nowrap;width:1%}
.memo{white-space:pre-wrap;font-family:ui-monospace,monospace}
svg{display:block;width:100%;height:auto}
svg text{font-size:12px;fill:var(--ink)}
svg .axis-title{fill:var(--muted)}
svg .grid{stroke:#e4e7eb}svg .axis{stroke:#7b8794}
.chart .band{fill:#90caf9;opacity:.55}
.chart .mean{fill:none;stroke:var(--accent);stroke-width:1.3;stroke-linejoin:round}
.chart .dots{stroke:var(--accent);stroke-width:2.6;stroke-linecap:round}
.chart .bar{fill:#1e88e5}
.marker rect{fill:var(--bad);opacity:.18}.marker path{fill:var(--bad)}
.marker:target rect{opacity:.4}
.trend line{stroke:var(--bad);stroke-width:2;stroke-dasharray:6 4}
.key{display:inline-block;margin-right:10px;white-space:nowrap}
.key i{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:-1px;border:1px solid #0002}
ol.problems{padding-left:22px;margin:4px 0}
ol.problems li{margin:3px 0}
.severity{display:inline-block;min-width:4.5em;font-size:12px;font-weight:600;text-transform:uppercase}
li.error .severity{color:var(--bad)}li.warning .severity{color:var(--warn)}li.note .severity{color:var(--muted)}
a{color:var(--accent)}
.rose-row{display:flex;gap:18px;align-items:flex-start;flex-wrap:wrap}
.windrose{width:400px;max-width:100%}
.windrose .ring{fill:none;stroke:#cbd2d9;stroke-dasharray:3 3}.windrose .spoke{stroke:#cbd2d9}
.windrose .calm{fill:#fff;stroke:#7b8794}.windrose .ring-label{font-size:10px;fill:var(--muted)}
.windrose .cardinal{font-weight:700}.windrose .calm-label{font-size:10px}
table.rose-table{font-size:12px}
.scroll{overflow-x:auto}
details summary{cursor:pointer;font-weight:600;margin:6px 0}
footer{color:var(--muted);font-size:12px;margin-top:24px}
@page{size:A4;margin:12mm}
@media print{body{max-width:none;padding:0;font-size:11px}.block{border:none;padding:4px 0}
  details>*{display:block}details summary{display:none}.scroll{overflow:visible}
  table.daily{font-size:7px}table.daily th,table.daily td{padding:1px 2px}h2{break-before:page}section:first-of-type h2{break-before:auto}
  a{color:inherit;text-decoration:none}}
)";

}  // namespace

std::string Html(const Facts& facts, const Options& options) {
  // Must be set before any text is produced; every helper reads it.
  lang = options.lang;
  std::string out;
  // One MiB up front; the page grows by repeated appends.
  out.reserve(1 << 20);
  std::string names;
  // The title names the stations, or the logger files when no station has been built.
  for (size_t i = 0; i < facts.stations.size(); ++i) names += (i ? ", " : "") + facts.stations[i].info.name;
  if (names.empty()) {
    for (size_t i = 0; i < facts.loggers.size(); ++i) names += (i ? ", " : "") + facts.loggers[i].path;
  }
  out += "<!DOCTYPE html>\n<html lang=\"";
  out += lang == Lang::kJa ? "ja" : "en";
  // The policy allows nothing but inline styles and data images, so the page loads nothing and
  // runs no script.
  out += "\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
         "'unsafe-inline'; img-src data:\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"generator\" content=\"ravelo " + Esc(options.version) + "\"><title>" +
         std::string(T(kTitle)) + ": " + Esc(names) + "</title><style>" + kStyle + "</style></head><body>";
  out += "<header><h1>" + std::string(T(kTitle)) + ": " + Esc(names) + "</h1><p class=\"note\">" +
         Format(T(kGeneratedBy), {Esc(options.version), Esc(options.generated)}) + "<br>" + T(kSources) + ": ";
  for (size_t i = 0; i < options.sources.size(); ++i) out += (i ? ", " : "") + Esc(options.sources[i]);
  out += "</p></header>";
  // Logger files whose rows went to no station: their checks.
  bool orphans = false;
  // The block appears only when some logger file has a check to show.
  for (const LoggerFile& l : facts.loggers) orphans = orphans || !l.problems.empty();
  if (orphans) {
    out += "<div class=\"block\" id=\"loggers\"><h3>" + std::string(T(kOrphans)) + "</h3><ol class=\"problems\">";
    // These problems belong to no station, so ProblemText gets an empty one.
    Station none;
    for (const LoggerFile& l : facts.loggers) {
      for (const Problem& p : l.problems) {
        out += "<li class=\"problem " + std::string(SeverityClass(p.severity)) + "\" data-kind=\"" + Esc(p.kind) +
               "\"><span class=\"severity\">" + SeverityText(p.severity) + "</span> " +
               Esc(ProblemText(none, p, lang)) + "</li>";
      }
    }
    out += "</ol></div>";
  }
  // The section id "s<n>" and the ids built by Id for its parts all carry the station's index n.
  for (size_t n = 0; n < facts.stations.size(); ++n) {
    const Station& s = facts.stations[n];
    const int station = static_cast<int>(n);
    out += "<section class=\"station\" id=\"s" + std::to_string(n) + "\"><h2>" + std::string(T(kStation)) +
           " " + Esc(s.info.name) + " <small class=\"note\">" +
           Format(T(kFound), {std::to_string(s.problems.size())}) + "</small></h2>";
    out += "<div class=\"block\" id=\"" + Id(station, "header") + "\">";
    Header(s, facts, &out);
    // A station without rows shows only its header and a note, and its section ends there.
    if (s.rows == 0) {
      out += "<p class=\"note\">" + std::string(T(kNoValues)) + "</p></div></section>";
      continue;
    }
    out += "</div><div class=\"block\" id=\"" + Id(station, "problems") + "\">";
    Problems(s, station, &out);
    out += "</div><div class=\"block\" id=\"" + Id(station, "completeness") + "\">";
    Completeness(s, station, &out);
    out += "</div>";
    Charts(s, station, &out);
    for (size_t r = 0; r < s.roses.size(); ++r) Rose(s, station, r, &out);
    Daily(s, station, &out);
    out += "</section>";
  }
  // The footer repeats the version and time of the header.
  out += "<footer>" + Format(T(kGeneratedBy), {Esc(options.version), Esc(options.generated)}) +
         "</footer></body></html>\n";
  return out;
}

}  // namespace ravelo::report
