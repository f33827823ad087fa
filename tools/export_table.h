// The table that ravelo export writes: the rows of CSV files, station by
// station in time order, with their station, names in the chosen form, times
// in the chosen zone, as they are or summarised by interval, as CSV or NetCDF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "modes.h"
#include "summary.h"

namespace ravelo::cli {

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
};

// Writes the table of files (in the order given: files[i] has index i) to
// outFd (or, for NetCDF, to netcdfPath). checkFirst: read the first file to
// be written through once before anything is written (standard output cannot
// take back what it got). Returns false after a message on stderr.
bool WriteTable(const TableOptions& options, const std::vector<std::string>& files, int outFd,
                bool checkFirst, const std::string& netcdfPath);

}  // namespace ravelo::cli
