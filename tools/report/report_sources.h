// The sources of ravelo report: CSV files, folders of them, and logger files,
// which are converted by this program itself (ravelo convert) into a private
// temporary folder that is removed afterwards, and checked as ravelo info
// checks them.
#pragma once

#include <string>
#include <vector>

#include "report.h"

namespace ravelo::report {

class Sources {
 public:
  Sources() = default;
  ~Sources();  // removes the temporary folder
  Sources(const Sources&) = delete;
  Sources& operator=(const Sources&) = delete;

  // Sorts the sources into CSV files (a folder: its *.CSV files below it)
  // and logger files (*.Q38, in any case), converts the logger files and
  // checks them. Returns false with *error set when a source cannot be read
  // or the conversion cannot run at all; a logger file that fails to convert
  // is told in its checks.
  bool Prepare(const std::vector<std::string>& sources, std::string* error);

  // The CSV files to read, in order.
  const std::vector<std::string>& CsvFiles() const { return csvFiles_; }

  // The logger files with their checks.
  std::vector<LoggerFile>& Loggers() { return loggers_; }

  size_t GivenCsvFiles() const { return givenCsv_; }

  // The temporary folder of the converted logger files ("" when none).
  const std::string& TempFolder() const { return temp_; }

 private:
  std::vector<std::string> csvFiles_;
  std::vector<LoggerFile> loggers_;
  std::string temp_;
  size_t givenCsv_ = 0;
};

// Hands the logger files' checks to the stations their rows went to; those of
// a logger file whose rows went nowhere stay in facts->loggers. What the rows
// of the converted files say of their temporary CSV files is said of the
// logger files (the clock of a logger file is checked on its records).
void AttachLoggers(std::vector<LoggerFile> loggers, const std::string& tempFolder, Facts* facts);

}  // namespace ravelo::report
