#!/usr/bin/env python3
"""`ravelo export --format netcdf` read back with xarray: every value of the
CSV export (key names) is in the NetCDF file, for one station and for two;
`ncdump -h` reads the header.

Usage: python3 netcdf_export_check.py <path to the ravelo program>. Run with
the system's Python (Debian: python3-xarray, python3-netcdf4).
"""
import csv
import io
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

RAVELO = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
COMPASS = {"N": 360.0, "NNE": 22.5, "NE": 45.0, "ENE": 67.5, "E": 90.0, "ESE": 112.5, "SE": 135.0,
           "SSE": 157.5, "S": 180.0, "SSW": 202.5, "SW": 225.0, "WSW": 247.5, "W": 270.0,
           "WNW": 292.5, "NW": 315.0, "NNW": 337.5, "CALM": 0.0}


def ravelo(*args):
    r = subprocess.run([RAVELO, *args], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"ravelo {' '.join(args)}: {r.stderr.decode()}")
    return r.stdout.decode("utf-8")


class NetcdfTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        try:
            import xarray  # noqa: F401
            import netCDF4  # noqa: F401
        except ImportError as e:
            raise unittest.SkipTest(f"{e} (Debian: python3-xarray python3-netcdf4)")
        cls.tmp = tempfile.mkdtemp(prefix="ravelo-netcdf-test-")
        for name, station, days, start in (("HILL_1.Q38", "HILL", "2", "2024-05-20"),
                                           ("VALE_1.Q38", "VALE", "3", "2024-05-21")):
            path = os.path.join(cls.tmp, name)
            ravelo("sample", path, "--station", station, "--days", days, "--start", start)
            ravelo("convert", path, "--out", os.path.join(cls.tmp, "out"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def check(self, sources, extra=()):
        import numpy
        import xarray
        nc = os.path.join(self.tmp, "t.nc")
        ravelo("export", *sources, "--format", "netcdf", "-o", nc, *extra)
        table = list(csv.reader(io.StringIO(ravelo("export", *sources, "--names", "key", *extra))))
        header, rows = table[0], table[1:]
        with xarray.open_dataset(nc) as ds:
            stations = [str(s) for s in numpy.atleast_1d(ds["station"].values)]
            self.assertEqual(stations, sorted({r[0] for r in rows}))
            self.assertEqual(ds.attrs["Conventions"], "CF-1.8")
            self.assertEqual(ds["station"].attrs["cf_role"], "timeseries_id")
            self.assertEqual(ds["temperature_thermistor"].attrs["standard_name"], "air_temperature")
            self.assertEqual(ds["temperature_thermistor"].attrs["long_name_ja"], "温度(ｻｰﾐｽﾀ)")
            self.assertEqual(ds["rainfall"].attrs["standard_name"], "precipitation_amount")
            self.assertIn("source_files", ds.attrs)
            checked = 0
            for s, station in enumerate(stations):
                mine = [r for r in rows if r[0] == station]
                at = {"station": s} if len(stations) > 1 else {}
                part = ds.isel(**at) if at else ds
                times = part["time"].values
                self.assertEqual(int((~numpy.isnat(times)).sum()), len(mine))
                for k, row in enumerate(mine):
                    when = numpy.datetime64(row[2].rstrip("Z")[:19])
                    self.assertEqual(times[k], when, (station, k))
                    for name, cell in zip(header[3:], row[3:]):
                        got = float(part[name].values[k])
                        if cell == "":
                            self.assertTrue(math.isnan(got), (name, k))
                        else:
                            want = COMPASS[cell] if cell in COMPASS else float(cell)
                            self.assertEqual(got, want, (station, name, k))
                        checked += 1
            self.assertGreater(checked, 1000)
        return nc

    def test_one_station(self):
        out = os.path.join(self.tmp, "out")
        nc = self.check([os.path.join(out, "CSV", "Day", f) for f in sorted(os.listdir(
            os.path.join(out, "CSV", "Day"))) if f.startswith("HILL")])
        if shutil.which("ncdump"):
            header = subprocess.run(["ncdump", "-h", nc], capture_output=True, check=True).stdout.decode()
            self.assertIn('station:cf_role = "timeseries_id"', header)
            self.assertIn("double rainfall(time)", header)

    def test_two_stations_in_utc(self):
        self.check([os.path.join(self.tmp, "out")], ("--tz", "Asia/Tokyo", "--utc"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
