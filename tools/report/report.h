// ravelo report: a station at a glance. The rows of the sources are read
// once, station by station in time order (the reading of ravelo export), and
// gathered into facts of a fixed size per station and day: completeness by
// day, the gaps, per channel a line of pixel columns (min, max, mean) or
// daily sums, wind roses, the day summaries and the problems found. From the
// facts come the HTML page (report_html.cc) and the JSON (report_json.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export_table.h"
#include "modes.h"
#include "summary.h"

namespace ravelo::report {

enum class Lang { kJa, kEn };

struct Options {
  Lang lang = Lang::kEn;
  int64_t flatSeconds = 6 * 3600;  // a sensor reading one value this long is stuck
  std::string version;             // of the tool
  std::string generated;           // when, "YYYY-MM-DDTHH:MM:SSZ"
  std::vector<std::string> sources;  // as given, for the header (UTF-8)
};

// The pixel columns of a chart: the time of each is binStart + i * binWidth.
inline constexpr int kChartColumns = 900;

struct Bin {
  double min = 0, max = 0, sum = 0;
  uint32_t count = 0;
  double sumSin = 0, sumCos = 0;  // of a direction
  uint32_t calm = 0;
};

enum class ChartKind {
  kLine,       // min-max band and mean per pixel column
  kBars,       // sums per day (or per month for long periods)
  kDirection,  // the vector mean per pixel column as a dot
  kNone,       // a time of day (of a maximum): no chart
};

struct Channel {
  size_t column = 0;  // in the table
  std::string label;  // in the report's language (ja: as the files name it)
  std::string key;    // identifier (mode key, or from the label)
  std::string unit;   // plain Unicode
  const analysis::Mode* mode = nullptr;
  ChartKind chart = ChartKind::kLine;
  std::vector<Bin> bins;          // kLine, kDirection
  std::vector<double> sums;       // kBars: per day or month
  std::vector<uint8_t> sumHas;
  // Over the whole period.
  uint64_t count = 0;
  double min = 0, max = 0, sum = 0;
  int64_t minTime = 0, maxTime = 0;
  int decimals = 0;
  // A run of one value (the flat-line check).
  std::string runText;
  int64_t runFirst = 0, runLast = 0;
  bool runOpen = false;
  // Out of the plausible range.
  double rangeLow = 0, rangeHigh = 0;
  bool hasRange = false;
  uint64_t outCount = 0;
  int64_t outFirst = 0, outLast = 0;
  double outWorst = 0;
  // A voltage: its least-squares trend (t in days from the first row).
  bool voltage = false;
  double st = 0, sv = 0, stt = 0, stv = 0;
};

struct Gap {
  int64_t before = 0, after = 0;  // the rows around it
  int64_t from = 0, to = 0;       // the first and last missing time
  int64_t length = 0;             // seconds without rows (missing rows x step)
  uint64_t missing = 0;
};

inline constexpr int kSpeedClasses = 5;  // 0-2, 2-4, 4-6, 6-8, 8+ m/s
extern const double kSpeedLimits[kSpeedClasses - 1];

struct WindRose {
  size_t direction = 0;  // index into Station::channels
  int speed = -1;        // index into Station::channels, -1: none
  uint64_t total = 0, calm = 0;
  uint64_t counts[16][kSpeedClasses + 1] = {};  // the last class: speed unknown
};

enum class Severity { kNote, kWarning, kError };

struct Problem {
  std::string kind;  // gaps, clock-back, duplicate, flat, range, voltage-min,
                     // voltage-trend, logger (ravelo info's checks)
  Severity severity = Severity::kWarning;
  int channel = -1;  // index into Station::channels; -1: the completeness strip
  int64_t from = 0, to = 0;
  uint64_t count = 0;
  double value = 0, value2 = 0;
  std::string path, path2;
  uint64_t line = 0, line2 = 0;
  std::string text;  // of a logger check: its message as ravelo info gives it
  int code = -1;     // of a logger check: the conversion's result code
};

struct DayRow {
  int64_t day = 0;  // the day's start
  std::vector<std::string> cells;  // as analysis::Summary gives them
};

// A logger file among the sources, as ravelo info sees it.
struct LoggerFile {
  std::string path;     // as given (UTF-8)
  std::string station;  // the station its rows go to
  std::vector<Problem> problems;
};

struct Station {
  cli::StreamStation info;
  std::vector<std::string> loggers;  // the logger files it came from, if any
  uint64_t rows = 0;
  int64_t firstDay = 0;  // days since 1970-01-01 of the first row
  std::vector<uint32_t> dayRows;
  std::vector<Gap> gaps;  // the longest first (at most kKeptGaps)
  uint64_t gapCount = 0, missingRows = 0;
  int64_t binStart = 0, binWidth = 1;
  int bins = 0;
  bool monthlySums = false;  // long periods: rain as monthly bars
  int64_t firstMonth = 0;    // year * 12 + month - 1 of the first row
  std::vector<Channel> channels;
  std::vector<WindRose> roses;
  std::vector<std::string> dailyStats;   // "mean", "min", ... of each cell
  std::vector<int> dailyChannel;         // the channel of each cell (-1: rows, completeness)
  std::vector<DayRow> daily;
  std::vector<DayRow> monthly;  // the same cells by month
  std::vector<Problem> problems;
  uint64_t duplicates = 0;

  // The rows expected on day d (days since 1970) at the station's step.
  int64_t ExpectedOn(int64_t day) const;
};

inline constexpr size_t kKeptGaps = 500;

struct Facts {
  std::vector<Station> stations;
  std::vector<LoggerFile> loggers;  // logger files among the sources
  size_t csvFiles = 0;              // CSV files read (of folders and as given)
};

// Gathers the facts of the rows handed to it by the table's reading.
class Collector : public cli::RowStream {
 public:
  Collector(const Options& options, Facts* facts) : options_(options), facts_(*facts) {}
  bool Begin(const std::vector<cli::StreamColumn>& columns) override;
  bool BeginStation(const cli::StreamStation& station) override;
  bool Row(int64_t time, const std::string_view* values) override;
  void Conflict(int64_t time, const std::string& keptPath, uint64_t keptLine,
                const std::string& otherPath, uint64_t otherLine) override;
  bool EndStation() override;

 private:
  void CloseRun(Station& s, Channel& c);
  void AddGap(Station& s, const Gap& gap);

  const Options& options_;
  Facts& facts_;
  std::vector<cli::StreamColumn> columns_;
  std::unique_ptr<analysis::Summary> summary_, monthly_;
  analysis::Summary::Emit emit_, emitMonth_;
  int64_t previous_ = 0;
  bool havePrevious_ = false;
};

// The page and the JSON of the facts.
std::string Html(const Facts& facts, const Options& options);
std::string Json(const Facts& facts, const Options& options);

// Text helpers shared by both.
std::string TimeText(int64_t t);            // "2024-05-20 00:10"
std::string IsoText(int64_t t);             // "2024-05-20T00:10:00"
std::string DurationText(int64_t seconds, Lang lang);
std::string ProblemText(const Station& s, const Problem& p, Lang lang);

}  // namespace ravelo::report
