/*
 * Writes a CF time-series netCDF-4 file through netCDF-C, which is opened at run time with dlopen.
 * Its functions are looked up by name into a NetcdfApi table, which is kept per library for the
 * life of the process. NetcdfWriter::Create defines the dimensions, variables and attributes,
 * leaves define mode and writes the station names. The caller then calls BeginStation for each
 * station, Append for each row, and finally Close. Rows gather in times_ and values_ until kBlock
 * of them are held, and FlushBlock writes them at the station's offset written_. Only Close writes
 * the last block; the destructor just closes the file.
 */
#include "netcdf_writer.h"

#include <dlfcn.h>
#include <locale.h>
#include <netcdf.h>  // the functions' types and the constants

#include <cmath>
#include <map>
#include <memory>

namespace ravelo::analysis {

// Both texts come from build macros, and kNetcdfLibrary is the default library for LoadNetcdf and
// NetcdfWriter.
const char kNetcdfLibrary[] = RAVELO_NETCDF_SONAME;
const char kNetcdfPackage[] = RAVELO_NETCDF_PACKAGE;

// The functions of netCDF-C that the writer calls, found by their names.
#define RAVELO_NETCDF_FUNCTIONS(X)                                                        \
  X(nc_strerror) X(nc_set_chunk_cache) X(nc_create) X(nc_set_fill) X(nc_def_dim)         \
  X(nc_def_var) X(nc_def_var_chunking) X(nc_def_var_fill) X(nc_put_att_text)             \
  X(nc_put_att_int) X(nc_enddef) X(nc_put_var_string) X(nc_put_var1_string)              \
  X(nc_put_vara_longlong) X(nc_put_vara_double) X(nc_close)

// The list macro gives one member per function name, typed by decltype of the declaration in
// netcdf.h, so each call through it is checked against that prototype. Adding a name to
// RAVELO_NETCDF_FUNCTIONS adds both the member and its lookup in Load.
struct NetcdfApi {
#define RAVELO_NETCDF_POINTER(name) decltype(&::name) name = nullptr;
  RAVELO_NETCDF_FUNCTIONS(RAVELO_NETCDF_POINTER)
#undef RAVELO_NETCDF_POINTER
};

namespace {
// Sets the rows per FlushBlock, the chunk length along the row dimension, and the size of the
// chunk cache.
constexpr size_t kBlock = 8192;  // rows written at once

// A library once loaded stays for the process: netCDF-C's HDF5 registers
// handlers that run at exit.
const NetcdfApi* Load(const char* library, std::string* error) {
  // Keyed by the library text. An entry is stored only once every function has been found, so
  // after a failed lookup the next call tries again.
  static std::map<std::string, std::unique_ptr<NetcdfApi>> loaded;
  const auto it = loaded.find(library);
  if (it != loaded.end()) return it->second.get();
  // RTLD_NOW resolves the library's own dependencies at load time, so a missing one is reported
  // here rather than at the first call. RTLD_LOCAL keeps its symbols out of the global namespace.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader's reason in English, as the system's other reasons are (a
    // Japanese run sets the messages locale, whose text the terminal's "C"
    // character set could not show).
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // The "C" locale is in force only around dlerror. If newlocale fails, c is null and the
    // thread's locale is left untouched.
    const locale_t was = c != static_cast<locale_t>(nullptr) ? uselocale(c) : c;
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : library;
    if (c != static_cast<locale_t>(nullptr)) {
      uselocale(was);
      freelocale(c);
    }
    return nullptr;
  }
  // The table is filled completely before it is stored. On the first name dlsym cannot find, the
  // RAVELO_NETCDF_FIND expansion returns nullptr with that name in *error.
  auto api = std::make_unique<NetcdfApi>();
#define RAVELO_NETCDF_FIND(name)                                                  \
  api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name));        \
  if (api->name == nullptr) {                                                     \
    *error = std::string(library) + ": the function " #name " is missing";       \
    return nullptr;                                                               \
  }
  RAVELO_NETCDF_FUNCTIONS(RAVELO_NETCDF_FIND)
#undef RAVELO_NETCDF_FIND
  return (loaded[library] = std::move(api)).get();
}
}  // namespace

// Lets a command check for the library before it starts writing. Create loads it again, and then
// gets the cached entry back.
bool LoadNetcdf(std::string* error, const char* library) { return Load(library, error) != nullptr; }

NetcdfWriter::~NetcdfWriter() {
  if (ncid_ >= 0) nc_->nc_close(ncid_);
}

// Turns a netCDF status into false with the message "what: library text". It needs nc_, so it can
// be used only after Load has succeeded.
bool NetcdfWriter::Check(int status, const char* what, std::string* error) {
  if (status == NC_NOERR) return true;
  *error = std::string(what) + ": " + nc_->nc_strerror(status);
  return false;
}

bool NetcdfWriter::Create(const std::string& path, const std::vector<std::string>& stations,
                          const std::vector<NcVariable>& variables,
                          const std::vector<std::pair<std::string, std::string>>& globals,
                          const std::string& timeUnits, const std::string& timeComment,
                          std::string* error) {
  std::string reason;
  nc_ = Load(library_, &reason);
  if (nc_ == nullptr) {
    *error = "the netCDF library cannot be loaded (" + reason + ")";
    return false;
  }
  // Rows are written a whole chunk at a time, in order: a chunk cache of a
  // few chunks is all that is needed, whatever the number of rows.
  nc_->nc_set_chunk_cache(4 * kBlock * sizeof(double), 16, 1.0f);
  // NC_CLOBBER replaces any existing file. NC_NETCDF4 is what allows NC_STRING, NC_INT64 and
  // chunked variables.
  if (!Check(nc_->nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &ncid_), "cannot be created",
             error)) {
    // Resetting ncid_ to -1 keeps Close and the destructor from closing an id that was never
    // opened.
    ncid_ = -1;
    return false;
  }
  int oldFill;
  // Every value is written (with the fill value where none).
  nc_->nc_set_fill(ncid_, NC_NOFILL, &oldFill);
  multi_ = stations.size() > 1;
  auto text = [&](int var, const std::string& name, const std::string& value) {
    return Check(nc_->nc_put_att_text(ncid_, var, name.c_str(), value.size(), value.data()),
                 "attribute", error);
  };
  int stationDim = -1, obsDim = -1, stationVar = -1;
  // Several stations: a fixed station dimension, an unlimited obs dimension, and a one-dimensional
  // string variable of station names.
  if (multi_) {
    if (!Check(nc_->nc_def_dim(ncid_, "station", stations.size(), &stationDim), "station", error) ||
        !Check(nc_->nc_def_dim(ncid_, "obs", NC_UNLIMITED, &obsDim), "obs", error) ||
        !Check(nc_->nc_def_var(ncid_, "station", NC_STRING, 1, &stationDim, &stationVar), "station",
               error)) {
      return false;
    }
  } else {
    // One station: the unlimited dimension is called time, and station becomes a scalar string
    // variable with no dimensions.
    if (!Check(nc_->nc_def_dim(ncid_, "time", NC_UNLIMITED, &obsDim), "time", error) ||
        !Check(nc_->nc_def_var(ncid_, "station", NC_STRING, 0, nullptr, &stationVar), "station",
               error)) {
      return false;
    }
  }
  if (!text(stationVar, "cf_role", "timeseries_id") ||
      !text(stationVar, "long_name", "station (the CSV files' name stem)")) {
    return false;
  }
  // In the single-station layout, rowDims starts at dims + 1, so stationDim, still -1, is never
  // passed to the library.
  const int dims[2] = {stationDim, obsDim};
  const int* rowDims = multi_ ? dims : dims + 1;
  const int rank = multi_ ? 2 : 1;
  // A chunk is one station by kBlock rows, the same shape as one FlushBlock write.
  const size_t chunkSizes[2] = {1, kBlock};
  const size_t* chunks = multi_ ? chunkSizes : chunkSizes + 1;
  if (!Check(nc_->nc_def_var(ncid_, "time", NC_INT64, rank, rowDims, &timeVar_), "time", error) ||
      !Check(nc_->nc_def_var_chunking(ncid_, timeVar_, NC_CHUNKED, chunks), "time", error)) {
    return false;
  }
  const long long timeFill = NC_FILL_INT64;
  // Passing 0 as the no-fill flag switches a fill value on for this variable, although file-wide
  // filling is off.
  if (!text(timeVar_, "standard_name", "time") || !text(timeVar_, "long_name", "time") ||
      !text(timeVar_, "units", timeUnits) || !text(timeVar_, "calendar", "proleptic_gregorian") ||
      !text(timeVar_, "comment", timeComment) ||
      !Check(nc_->nc_def_var_fill(ncid_, timeVar_, 0, &timeFill), "time", error)) {
    return false;
  }
  const std::string coordinates = multi_ ? "time station" : "station";
  for (const NcVariable& v : variables) {
    int id;
    if (!Check(nc_->nc_def_var(ncid_, v.name.c_str(), NC_DOUBLE, rank, rowDims, &id),
               v.name.c_str(), error)) {
      return false;
    }
    const double fill = NC_FILL_DOUBLE;
    if (!Check(nc_->nc_def_var_fill(ncid_, id, 0, &fill), v.name.c_str(), error) ||
        !Check(nc_->nc_def_var_chunking(ncid_, id, NC_CHUNKED, chunks), v.name.c_str(), error)) {
      return false;
    }
    for (const auto& [name, value] : v.attributes) {
      // Attributes with an empty value are skipped, so a mode without a standard name gets no
      // standard_name attribute.
      if (!value.empty() && !text(id, name, value)) return false;
    }
    if (!text(id, "coordinates", coordinates)) return false;
    if (v.mode >= 0 &&
        !Check(nc_->nc_put_att_int(ncid_, id, "recording_mode", NC_INT, 1, &v.mode), "attribute",
               error)) {
      return false;
    }
    // vars_ follows the order of variables, which is how Append's values[i] ends up in the right
    // variable.
    vars_.push_back(id);
  }
  for (const auto& [name, value] : globals) {
    if (!text(NC_GLOBAL, name, value)) return false;
  }
  // Station names can only be written after nc_enddef has left define mode.
  if (!Check(nc_->nc_enddef(ncid_), "header", error)) return false;
  for (size_t s = 0; s < stations.size(); ++s) {
    const char* id = stations[s].c_str();
    const size_t at[1] = {s};
    // With several stations, one element is written at index s. With one, the whole scalar
    // variable is written. Both calls take a pointer to the char pointer.
    if (!Check(multi_ ? nc_->nc_put_var1_string(ncid_, stationVar, at, &id)
                      : nc_->nc_put_var_string(ncid_, stationVar, &id),
               "station", error)) {
      return false;
    }
  }
  values_.assign(variables.size(), {});
  for (auto& v : values_) v.reserve(kBlock);
  times_.reserve(kBlock);
  return true;
}

// The held rows belong to the old station_, so they must be flushed before station_ changes. The
// new station's rows then start again at obs 0.
bool NetcdfWriter::BeginStation(size_t station, std::string* error) {
  if (!FlushBlock(error)) return false;
  station_ = station;
  written_ = 0;
  return true;
}

// values must hold one entry per variable given to Create. A NaN becomes the fill value. The row
// that brings the block to 8192 triggers the write.
bool NetcdfWriter::Append(int64_t time, const double* values, std::string* error) {
  times_.push_back(time);
  for (size_t i = 0; i < values_.size(); ++i) {
    values_[i].push_back(std::isnan(values[i]) ? NC_FILL_DOUBLE : values[i]);
  }
  return times_.size() < kBlock || FlushBlock(error);
}

bool NetcdfWriter::FlushBlock(std::string* error) {
  if (times_.empty()) return true;
  // For example, the third full block of station 2 has start {2, 16384} and count {1, 8192}. A
  // single-station file uses only the second element of each.
  const size_t start[2] = {station_, written_};
  const size_t count[2] = {1, times_.size()};
  const size_t* s = multi_ ? start : start + 1;
  const size_t* c = multi_ ? count : count + 1;
  // The assertion ensures the int64_t buffer can be passed as long long data.
  static_assert(sizeof(long long) == sizeof(int64_t));
  if (!Check(nc_->nc_put_vara_longlong(ncid_, timeVar_, s, c,
                                  reinterpret_cast<const long long*>(times_.data())),
             "time", error)) {
    return false;
  }
  for (size_t i = 0; i < vars_.size(); ++i) {
    if (!Check(nc_->nc_put_vara_double(ncid_, vars_[i], s, c, values_[i].data()), "values",
               error)) {
      return false;
    }
    values_[i].clear();
  }
  written_ += times_.size();
  times_.clear();
  return true;
}

// Returns true if the file was never opened or is already closed. The file is closed even when the
// flush fails, and the flush's error is the one reported.
bool NetcdfWriter::Close(std::string* error) {
  if (ncid_ < 0) return true;
  const bool ok = FlushBlock(error);
  const int status = nc_->nc_close(ncid_);
  ncid_ = -1;
  return ok && Check(status, "cannot be written", error);
}

}  // namespace ravelo::analysis
