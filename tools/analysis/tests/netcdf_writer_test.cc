// The NetCDF writer, read back through netCDF-C: the layout for one station
// and for several, rows across the blocks it writes at once, missing values.
#include <netcdf.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netcdf_writer.h"

namespace ravelo::analysis {
namespace {

// mkstemp creates a file with a unique name in place of XXXXXX. Only the name is kept: Create
// writes the file at that path.
std::string TempPath() {
  char path[] = "/tmp/ravelo-nc-XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  return path;
}

std::vector<NcVariable> Variables() {
  std::vector<NcVariable> v(2);
  v[0].name = "rainfall";
  v[0].attributes = {{"units", "kg m-2"}, {"standard_name", "precipitation_amount"}};
  v[0].mode = 38;
  v[1].name = "x";
  v[1].attributes = {{"units", ""}};  // an empty attribute is left out
  return v;
}

// With two stations, variables are laid out by a station dimension and an obs dimension. obs takes
// the longest station's row count: HILL's 10000 rows make it 10000, and VALE's slots past its one
// row are fill.
TEST(NetcdfWriter, SeveralStationsAcrossBlocks) {
  const std::string path = TempPath();
  std::string error;
  {
    NetcdfWriter w;
    ASSERT_TRUE(w.Create(path, {"HILL", "VALE"}, Variables(), {{"memo_1", "M"}}, "seconds since 1970-01-01 00:00:00",
                         "clock", &error))
        << error;
    ASSERT_TRUE(w.BeginStation(0, &error));
    for (int k = 0; k < 10000; ++k) {  // more than one block
      const double v[2] = {k * 0.5, k % 2 ? std::nan("") : 1.0};
      ASSERT_TRUE(w.Append(600 * k, v, &error)) << error;
    }
    ASSERT_TRUE(w.BeginStation(1, &error));
    const double v[2] = {7, 8};
    ASSERT_TRUE(w.Append(42, v, &error));
    // Close runs inside the inner scope, so the writer has finished the file before netCDF-C opens
    // it for reading.
    ASSERT_TRUE(w.Close(&error)) << error;
  }
  int nc, var, dims[2];
  ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR);
  size_t stations, obs;
  ASSERT_EQ(nc_inq_dimid(nc, "station", &dims[0]), NC_NOERR);
  ASSERT_EQ(nc_inq_dimid(nc, "obs", &dims[1]), NC_NOERR);
  nc_inq_dimlen(nc, dims[0], &stations);
  nc_inq_dimlen(nc, dims[1], &obs);
  EXPECT_EQ(stations, 2u);
  EXPECT_EQ(obs, 10000u);
  long long t[2];
  // Indexes are {station, obs}: at[0] is HILL's last row and at[1] is VALE's first.
  const size_t at[2][2] = {{0, 9999}, {1, 0}};
  ASSERT_EQ(nc_inq_varid(nc, "time", &var), NC_NOERR);
  nc_get_var1_longlong(nc, var, at[0], &t[0]);
  nc_get_var1_longlong(nc, var, at[1], &t[1]);
  EXPECT_EQ(t[0], 600LL * 9999);
  EXPECT_EQ(t[1], 42);
  const size_t past[2] = {1, 1};  // VALE has one row: the rest is fill
  nc_get_var1_longlong(nc, var, past, &t[0]);
  EXPECT_EQ(t[0], NC_FILL_INT64);
  double d;
  ASSERT_EQ(nc_inq_varid(nc, "rainfall", &var), NC_NOERR);
  nc_get_var1_double(nc, var, at[0], &d);
  EXPECT_EQ(d, 9999 * 0.5);
  ASSERT_EQ(nc_inq_varid(nc, "x", &var), NC_NOERR);
  nc_get_var1_double(nc, var, at[0], &d);
  EXPECT_EQ(d, NC_FILL_DOUBLE);
  nc_get_var1_double(nc, var, at[1], &d);
  EXPECT_EQ(d, 8);
  size_t length;
  EXPECT_NE(nc_inq_attlen(nc, var, "units", &length), NC_NOERR);
  char text[64] = {};
  // The station variable carries cf_role "timeseries_id", the CF attribute that marks the station
  // identifier of a time-series layout.
  ASSERT_EQ(nc_inq_varid(nc, "station", &var), NC_NOERR);
  ASSERT_EQ(nc_get_att_text(nc, var, "cf_role", text), NC_NOERR);
  EXPECT_STREQ(text, "timeseries_id");
  nc_close(nc);
  unlink(path.c_str());
}

// With one station there is no station dimension. Variables run along a time dimension, and the
// station variable is a scalar (rank 0).
TEST(NetcdfWriter, OneStationHasATimeDimension) {
  const std::string path = TempPath();
  std::string error;
  {
    NetcdfWriter w;
    ASSERT_TRUE(w.Create(path, {"HILL"}, Variables(), {}, "seconds since 1970-01-01 00:00:00", "clock", &error));
    ASSERT_TRUE(w.BeginStation(0, &error));
    const double v[2] = {1, 2};
    ASSERT_TRUE(w.Append(5, v, &error));
    ASSERT_TRUE(w.Close(&error));
  }
  int nc, dim, var, rank;
  ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR);
  ASSERT_EQ(nc_inq_dimid(nc, "time", &dim), NC_NOERR);
  EXPECT_NE(nc_inq_dimid(nc, "station", &dim), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(nc, "station", &var), NC_NOERR);
  nc_inq_varndims(nc, var, &rank);
  EXPECT_EQ(rank, 0);
  nc_close(nc);
  unlink(path.c_str());
  // A folder that does not exist: refused with netCDF's reason.
  NetcdfWriter w;
  // A path whose folder does not exist fails in Create, and the error text contains "cannot be
  // created".
  EXPECT_FALSE(w.Create("/nonexistent/x.nc", {"A"}, Variables(), {}, "s", "c", &error));
  EXPECT_NE(error.find("cannot be created"), std::string::npos);
  // netCDF-C is loaded by the soname the build found; one that is missing is
  // named with the loader's reason.
  EXPECT_EQ(std::string(kNetcdfLibrary).rfind("libnetcdf.so.", 0), 0u);
  // kNetcdfLibrary must be a versioned soname, and LoadNetcdf must load it, with the loader's
  // reason in error if it cannot.
  EXPECT_TRUE(LoadNetcdf(&error)) << error;
  // A writer given a library that cannot be loaded fails in Create. The message names the soname
  // and the loader's reason, and no file is left at path, which was unlinked above.
  NetcdfWriter missing("libnetcdf-missing.so.0");
  EXPECT_FALSE(missing.Create(path, {"A"}, Variables(), {}, "s", "c", &error));
  EXPECT_EQ(error.rfind("the netCDF library cannot be loaded (libnetcdf-missing.so.0: ", 0), 0u) << error;
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace ravelo::analysis
