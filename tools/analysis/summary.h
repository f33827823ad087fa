// Summaries by interval: the rows of one station gathered into intervals of
// 10 minutes, an hour, a day or a month, with one rule per kind of column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modes.h"

namespace ravelo::analysis {

enum class Every { k10min, k1h, k1d, k1mo };
bool ParseEvery(std::string_view text, Every* every);

struct IntervalRule {
  Every every = Every::k1h;
  bool labelEnd = false;  // label with the end; an interval then holds (start, end]
  int32_t dayStart = 0;   // seconds after midnight where a day (and a month) begins
};

// "HH:MM" as seconds after midnight.
bool ParseDayStart(std::string_view text, int32_t* seconds);

// The interval that holds time t: [start, end), or (start, end] when the
// label is the end.
void IntervalOf(const IntervalRule& rule, int64_t t, int64_t* start, int64_t* end);

// A column to summarise.
struct SummaryColumn {
  std::string label;  // as the table names it
  bool known = false;  // a recording mode's column: kind and value apply
  Kind kind = Kind::kInstantaneous;
  Value value = Value::kNumber;
  int paired = -1;  // for the direction or time of a maximum: the index of
                    // the maximum's column, whose row gives the value
};

class Summary {
 public:
  // separator joins a label and its statistic ("気圧 [hPa] mean", or
  // "air_pressure_mean" with '_'); shares adds each compass point's share to
  // a direction.
  Summary(const IntervalRule& rule, std::vector<SummaryColumn> columns, bool shares,
          char separator);

  // The names of the cells an interval gets: rows, completeness, then the
  // statistics of each column.
  std::vector<std::string> Header() const;

  // A finished interval: its label time and its cells (Header's order).
  using Emit = std::function<bool(int64_t label, const std::vector<std::string>& cells)>;

  // Starts a station; step is its recording interval in seconds (0 when
  // unknown: completeness stays empty).
  void BeginStation(int64_t step);

  // A row of the station, in time order; values[i] is the text of column i
  // (empty where the row has none). A finished interval goes to emit first,
  // then each interval without rows between it and this row's (rows 0).
  // Returns what emit returned.
  bool Add(int64_t time, const std::string_view* values, const Emit& emit);

  // Hands the station's last interval to emit.
  bool Finish(const Emit& emit);

 private:
  struct Acc {
    int64_t count = 0;
    double sum = 0, min = 0, max = 0;
    int decimals = 0;
    double sumSin = 0, sumCos = 0;
    int64_t directions = 0, calm = 0;
    int64_t share[16] = {};
    std::string atMax;
  };
  void Open(int64_t start, int64_t end);
  bool Flush(const Emit& emit);

  IntervalRule rule_;
  std::vector<SummaryColumn> columns_;
  bool shares_;
  char separator_;
  int64_t step_ = 0;
  bool open_ = false;
  int64_t start_ = 0, end_ = 0, rows_ = 0;
  std::vector<Acc> acc_;
  std::vector<char> newMax_;
  std::vector<std::string> cells_;
};

}  // namespace ravelo::analysis
