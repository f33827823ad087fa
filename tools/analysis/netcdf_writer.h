// A CF time-series file through netCDF-C: one variable per column, the time
// of each row, and the stations. One station gives the dimension time; more
// give station x obs, each station's rows from obs 0 on (the CF incomplete
// multidimensional form), with time(station, obs). Rows are written in
// blocks, so memory stays the same for any number of rows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ravelo::analysis {

// netCDF-C, with the forty-odd libraries it needs, is loaded when a NetCDF
// file is written, not with the program: every other command starts without
// it. The library's soname, as the build found it (libnetcdf.so.19), and the
// Debian package that holds it (libnetcdf19).
extern const char kNetcdfLibrary[];
extern const char kNetcdfPackage[];

// Loads netCDF-C (library: its soname or path) and finds the functions the
// writer calls; once per library and process. Returns false with *error set
// to the loader's reason.
bool LoadNetcdf(std::string* error, const char* library = kNetcdfLibrary);

struct NetcdfApi;

struct NcVariable {
  std::string name;  // the variable's name
  std::vector<std::pair<std::string, std::string>> attributes;  // text attributes (units, ...)
  int mode = -1;     // the recording mode, written as an attribute where >= 0
};

class NetcdfWriter {
 public:
  explicit NetcdfWriter(const char* library = kNetcdfLibrary) : library_(library) {}
  ~NetcdfWriter();

  // Creates path (netCDF-4), loading netCDF-C first (LoadNetcdf). timeUnits
  // and timeComment describe the times given to Append. Returns false with
  // *error set.
  bool Create(const std::string& path, const std::vector<std::string>& stations,
              const std::vector<NcVariable>& variables,
              const std::vector<std::pair<std::string, std::string>>& globals,
              const std::string& timeUnits, const std::string& timeComment, std::string* error);

  // The rows that follow are of station (0-based, in Create's order).
  bool BeginStation(size_t station, std::string* error);

  // One row: its time and a value per variable (NaN: none).
  bool Append(int64_t time, const double* values, std::string* error);

  // Writes what is buffered and closes the file.
  bool Close(std::string* error);

 private:
  bool FlushBlock(std::string* error);
  bool Check(int status, const char* what, std::string* error);

  const char* library_;
  const NetcdfApi* nc_ = nullptr;  // set by Create
  int ncid_ = -1;
  bool multi_ = false;
  int timeVar_ = -1;
  std::vector<int> vars_;
  size_t station_ = 0, written_ = 0;  // rows of the station on file
  std::vector<int64_t> times_;        // the block in hand
  std::vector<std::vector<double>> values_;
};

}  // namespace ravelo::analysis
