// The table that ravelo export writes: the rows of CSV files, station by
// station in time order, with their station, names in the chosen form, times
// in the chosen zone, as they are or summarised by interval, as CSV or NetCDF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "modes.h"
#include "summary.h"

namespace ravelo::cli {

class RowStream;

struct TableOptions {
  std::string outPath;  // for messages: empty is standard output
  bool longForm = false, bom = false, crlf = false;
  analysis::Names names = analysis::Names::kJa;
  std::string zone;   // --tz
  bool utc = false;   // --utc
  bool source = false;  // --source: the CSV file's name on every row
  enum class Conflict { kRefuse, kFirst, kLast } onConflict = Conflict::kRefuse;
  bool every = false;  // --every: summaries by interval
  analysis::IntervalRule interval;
  bool shares = false;  // --shares: each compass point's share of a direction
  bool netcdf = false;  // --format netcdf: written to outPath by netCDF
  std::string metadataPath;  // --metadata FILE.json, or empty
  std::string commandLine;   // for the NetCDF history attribute
  // Not the table but the rows themselves to a program of its own (ravelo
  // report): each row once, by station in time order; a time held twice
  // with different values is told to it, the value read first kept.
  RowStream* stream = nullptr;
  std::string command;  // what messages begin with; empty: "ravelo export"
};

// ---- The rows themselves -------------------------------------------------------

struct StreamColumn {
  std::string label;  // as the table names it (the chosen names, plain unit)
  std::string name;   // as the file holds it (UTF-8), with " #n" where it repeats
  std::string unit;   // plain Unicode for a mode's column, else as the file holds it
  const analysis::Mode* mode = nullptr;  // nullptr: a column of no recording mode
};

struct StreamFile {
  std::string path;
  int64_t first = 0, last = 0;  // its first and last times (first > last: no rows)
  uint64_t rows = 0;            // data lines read
  // Where a time goes back (the logger's clock set back): how often, and the
  // first: its line, the time before it and its own.
  uint64_t backCount = 0, backLine = 0;
  int64_t backFrom = 0, backTo = 0;
};

struct StreamStation {
  std::string name;      // the station (UTF-8)
  std::string memos[6];  // of its first file, UTF-8, control bytes as \xNN
  std::vector<StreamFile> files;  // by their first times
  int64_t step = 0;      // the time between rows met most (0: unknown)
  int64_t first = 0, last = 0;
};

class RowStream {
 public:
  virtual ~RowStream() = default;
  virtual bool Begin(const std::vector<StreamColumn>& columns) = 0;
  virtual bool BeginStation(const StreamStation& station) = 0;
  // values[i]: the text of column i as export writes it, empty where none.
  virtual bool Row(int64_t time, const std::string_view* values) = 0;
  // The time held at two places with different values; the first is kept.
  virtual void Conflict(int64_t time, const std::string& keptPath, uint64_t keptLine,
                        const std::string& otherPath, uint64_t otherLine) = 0;
  virtual bool EndStation() = 0;
};

// Writes the table of files (in the order given: files[i] has index i) to
// outFd (or, for NetCDF, to netcdfPath). checkFirst: read the first file to
// be written through once before anything is written (standard output cannot
// take back what it got). Returns false after a message on stderr.
bool WriteTable(const TableOptions& options, const std::vector<std::string>& files, int outFd,
                bool checkFirst, const std::string& netcdfPath);

}  // namespace ravelo::cli
