#!/usr/bin/env python3
"""Checks of `ravelo export` for analysis: stations, conflicts, names and
units, time zones, summaries by interval and the metadata file, on CSV files
made here.

Usage: python3 test_export_analysis.py <path to libravelo.so>; the program is
<directory of the library>/tools/ravelo.
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LIB = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
RAVELO = os.path.join(os.path.dirname(LIB), "tools", "ravelo")

HEAD = ["date,time,温度(ｻｰﾐｽﾀ),雨量,平均風向,最大瞬間風速,最大瞬間風向", ",,ﾟC,mm,,m/s,"]


def write_csv(path, memo1, rows):
    """A CSV file as the library writes it: rows are 'HH:MM:SS,fields' of 2024/05/20
    (or a whole data line when it holds a '/')."""
    lines = ["ZELKA-Q38", memo1, "", "", "", "", ""] + HEAD
    lines += [r if "/" in r else "2024/05/20," + r for r in rows]
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp932"))
    return path


def run(args):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    r = subprocess.run([RAVELO, "export"] + args, capture_output=True, env=env, timeout=60)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


def table(text):
    return list(csv.reader(io.StringIO(text)))


class AnalysisTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(RAVELO):
            self.skipTest(f"no program at {RAVELO}")
        self.tmp = tempfile.mkdtemp(prefix="ravelo-analysis-test-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def csv(self, name, memo1, rows):
        return write_csv(os.path.join(self.tmp, name), memo1, rows)

    def test_stations_in_order_a_time_once_and_conflicts_named(self):
        direct = self.csv("VALLEY_A1.CSV", "VALLEY B", ["00:10:00,+0011.0,0000.5,N,  5.0,NE",
                                                        "00:20:00,+0012.0,0000.0,CALM,  4.0,E"])
        day = self.csv("VALLEY_20240520.CSV", "VALLEY A", ["00:00:00,+0010.0,0000.0,NNW,  3.0,N",
                                                           "00:10:00,+0011.0,0000.5,N,  5.0,NE"])
        hill = self.csv("HILL_20240520.CSV", "HILL", ["00:20:00,+0001.0,0000.0,S,  1.0,S",
                                                     "00:10:00,+0002.0,0000.0,S,  1.0,S"])
        code, out, err = run([direct, day, hill, "--source"])
        self.assertEqual(code, 0, err)
        rows = [r[:5] for r in table(out)]
        self.assertEqual(rows, [
            ["station", "memo1", "source", "time", "温度(ｻｰﾐｽﾀ) [°C]"],
            ["HILL", "HILL", "HILL_20240520.CSV", "2024-05-20T00:10:00", "2.0"],  # a file read whole and sorted
            ["HILL", "HILL", "HILL_20240520.CSV", "2024-05-20T00:20:00", "1.0"],
            ["VALLEY", "VALLEY A", "VALLEY_20240520.CSV", "2024-05-20T00:00:00", "10.0"],
            ["VALLEY", "VALLEY B", "VALLEY_A1.CSV", "2024-05-20T00:10:00", "11.0"],  # once
            ["VALLEY", "VALLEY B", "VALLEY_A1.CSV", "2024-05-20T00:20:00", "12.0"]])
        # Day and month files of loggers with and without a _ in their names.
        names = ["SITE20240520.CSV", "SITE202405.CSV", "A_20240520.CSV", "A_202405.CSV"]
        for k, name in enumerate(names):
            self.csv(name, "M", [f"00:0{k}:00,+0001.0,0000.0,S,  1.0,S"])
        code, out, err = run([os.path.join(self.tmp, n) for n in names])
        self.assertEqual([r[0] for r in table(out)[1:]], ["A", "A", "SITE", "SITE"], err)
        # The same time with another value: named, unless --on-conflict says which.
        other = self.csv("VALLEY_B2.CSV", "VALLEY C", ["00:10:00,+0099.0,0000.5,N,  5.0,NE"])
        code, out, err = run([day, other])
        self.assertEqual(code, 1)
        for text in ("station VALLEY, 2024-05-20T00:10:00", "VALLEY_20240520.CSV (line 11)",
                     "VALLEY_B2.CSV (line 10)", "--on-conflict"):
            self.assertIn(text, err)
        self.assertEqual([r[2] for r in table(out)], ["time", "2024-05-20T00:00:00"])
        for how, value in (("first", "11.0"), ("last", "99.0")):
            code, out, err = run([day, other, "--on-conflict", how])
            self.assertEqual(code, 0, err)
            self.assertEqual([r[3] for r in table(out)[1:]], ["10.0", value])
            self.assertIn(f"1 timestamp(s) held with different values resolved "
                          f"(--on-conflict {how}: the value read {how} kept)", err)

    def test_memory_stays_flat_over_a_station_of_many_files(self):
        def peak(folder):  # KiB, of the export alone
            probe = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], "
                     "stdout=subprocess.DEVNULL, check=True); "
                     "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=0")
            return int(subprocess.run([sys.executable, "-c", probe, RAVELO, "export", folder],
                                      capture_output=True, check=True, env=env).stdout)
        for count in (1, 80):
            os.makedirs(os.path.join(self.tmp, str(count)))
            for day in range(1, count + 1):
                write_csv(os.path.join(self.tmp, str(count), f"ST_2024{day // 28 + 1:02d}{day % 28 + 1:02d}.CSV"),
                          "M", [f"2024/{day // 28 + 1:02d}/{day % 28 + 1:02d},00:00:00,+0001.0,0000.0,S,  1.0,S"])
        # A file's 1 MiB read buffer goes when the file is done.
        self.assertLess(peak(os.path.join(self.tmp, "80")) - peak(os.path.join(self.tmp, "1")), 16 * 1024)

    def test_names_units_and_the_metadata_file(self):
        day = self.csv("ST_20240520.CSV", "M", ["00:10:00,+0011.0,0000.5,N,  5.0,NE"])
        heads = {}
        for names in ("ja", "en", "key"):
            code, out, err = run([day, "--names", names])
            self.assertEqual(code, 0, err)
            heads[names] = table(out)[0][3:]
        self.assertEqual(heads["ja"], ["温度(ｻｰﾐｽﾀ) [°C]", "雨量 [mm]", "平均風向", "最大瞬間風速 [m/s]",
                                       "最大瞬間風向"])
        self.assertEqual(heads["en"], ["temperature (thermistor) [°C]", "rainfall [mm]",
                                       "mean wind direction", "maximum instantaneous wind speed [m/s]",
                                       "direction of the maximum instantaneous wind"])
        self.assertEqual(heads["key"], ["temperature_thermistor", "rainfall", "wind_direction",
                                        "wind_speed_max_instantaneous",
                                        "wind_direction_max_instantaneous"])
        meta = os.path.join(self.tmp, "meta.json")
        code, out, err = run([day, "--long", "--names", "key", "--metadata", meta])
        self.assertEqual(code, 0, err)
        self.assertEqual(table(out)[1], ["ST", "M", "2024-05-20T00:10:00", "temperature_thermistor",
                                         "°C", "11.0"])
        with open(meta, encoding="utf-8") as f:
            doc = json.load(f)
        self.assertEqual(doc["columns"][0], {
            "number": 1, "column": "temperature_thermistor", "mode": 4, "ja": "温度(ｻｰﾐｽﾀ)",
            "en": "temperature (thermistor)", "key": "temperature_thermistor", "unit": "°C",
            "kind": "instantaneous"})
        self.assertEqual([c["kind"] for c in doc["columns"]],
                         ["instantaneous", "accumulated", "direction", "maximum", "maximum"])
        self.assertEqual(doc["stations"][0]["station"], "ST")
        self.assertEqual(doc["time"]["zone"], None)

    def test_time_zones(self):
        day = self.csv("ST_20240520.CSV", "M", ["2024/03/31,01:50:00,+0011.0,0000.5,N,  5.0,NE",
                                                "2024/03/31,03:00:00,+0011.0,0000.5,N,  5.0,NE"])
        for args, times in ((["--tz", "+09:00"], ["2024-03-31T01:50:00+09:00", "2024-03-31T03:00:00+09:00"]),
                            (["--tz", "Asia/Tokyo", "--utc"], ["2024-03-30T16:50:00Z", "2024-03-30T18:00:00Z"]),
                            (["--tz", "Europe/Berlin"], ["2024-03-31T01:50:00+01:00", "2024-03-31T03:00:00+02:00"])):
            code, out, err = run([day] + args)
            self.assertEqual(code, 0, err)
            self.assertEqual([r[2] for r in table(out)[1:]], times)
        # An hour without rows that the change skips gets no row; the hours around it do.
        code, out, err = run([day, "--tz", "Europe/Berlin", "--every", "1h"])
        self.assertEqual(code, 0, err)
        self.assertEqual([r[2:4] for r in table(out)[1:]],
                         [["2024-03-31T01:00:00+01:00", "1"], ["2024-03-31T03:00:00+02:00", "1"]])
        gap = self.csv("GAP_20240331.CSV", "M", ["2024/03/31,02:30:00,+0011.0,0000.5,N,  5.0,NE"])
        code, out, err = run([gap, "--tz", "Europe/Berlin"])
        self.assertEqual(code, 1)
        self.assertIn("2024-03-31T02:30:00 does not exist in Europe/Berlin", err)
        for args in (["--utc"], ["--tz", "Mars/Base"], ["--tz", "+9"]):
            self.assertEqual(run([day] + args)[0], 2, args)

    def test_summaries_by_interval(self):
        rows = ["00:00:00,+0010.0,0000.0,N,  3.0,N", "00:10:00,+0012.0,0000.5,NNW,  5.0,NE",
                "00:20:00,+0011.0,0001.0,NNE,  5.0,E", "01:00:00,-0001.5,0000.0,CALM,  2.0,W",
                "03:00:00,+0013.0,0000.5,E,  6.0,S"]  # no row from 02:00 to 03:00
        day = self.csv("ST_20240520.CSV", "M", rows)
        code, out, err = run([day, "--every", "1h", "--names", "key"])
        self.assertEqual(code, 0, err)
        t = table(out)
        self.assertEqual(t[0][:8], ["station", "memo1", "time", "rows", "completeness",
                                    "temperature_thermistor_mean", "temperature_thermistor_min",
                                    "temperature_thermistor_max"])
        self.assertEqual(t[0][8:], ["rainfall_sum", "wind_direction_vector_mean", "wind_direction_calm",
                                    "wind_speed_max_instantaneous_max",
                                    "wind_direction_max_instantaneous_at_max"])
        self.assertEqual(t[1], ["ST", "M", "2024-05-20T00:00:00", "3", "0.500", "11.00", "10.0", "12.0",
                                "1.5", "0.0", "0.000", "5.0", "NE"])
        self.assertEqual(t[2], ["ST", "M", "2024-05-20T01:00:00", "1", "0.167", "-1.50", "-1.5", "-1.5",
                                "0.0", "", "1.000", "2.0", "W"])
        # An hour without rows has its row: no rows, completeness 0, empty statistics.
        self.assertEqual(t[3], ["ST", "M", "2024-05-20T02:00:00", "0", "0.000"] + [""] * 8)
        self.assertEqual(t[4], ["ST", "M", "2024-05-20T03:00:00", "1", "0.167", "13.00", "13.0", "13.0",
                                "0.5", "90.0", "0.000", "6.0", "S"])
        # The end as label: 01:00 closes the first hour.
        code, out, err = run([day, "--every", "1h", "--label", "end", "--names", "key"])
        self.assertEqual([r[2:4] for r in table(out)[1:]],
                         [["2024-05-20T00:00:00", "1"], ["2024-05-20T01:00:00", "3"],
                          ["2024-05-20T02:00:00", "0"], ["2024-05-20T03:00:00", "1"]])
        # A day from 09:00: all five rows are of the day that began the day before.
        code, out, err = run([day, "--every", "1d", "--day-start", "09:00", "--tz", "+09:00"])
        self.assertEqual(code, 0, err)
        self.assertEqual([r[2:5] for r in table(out)[1:]], [["2024-05-19T09:00:00+09:00", "5", "0.035"]])
        self.assertEqual(run([day, "--label", "end"])[0], 2)
        self.assertEqual(run([day, "--every", "2h"])[0], 2)

    def test_netcdf_loaded_only_when_asked(self):
        """A system without netCDF-C (hidden here in a mount namespace): every other
        command runs; --format netcdf stops (exit 1) naming the library and its
        package, and writes nothing."""
        day = self.csv("ST_20240520.CSV", "M", ["00:00:00,+0010.0,0000.0,N,  3.0,N"])
        nc = os.path.join(self.tmp, "out.nc")
        hide = ('libs=$(ldconfig -p | sed -n "s/^[[:space:]]*libnetcdf[.]so[.][0-9]* .*=> //p"); '
                '[ -n "$libs" ] || exit 77; '
                'for f in $libs; do mount --bind /dev/null "$f" || exit 77; done; exec "$@"')

        def without_netcdf(*args, lang="C.UTF-8"):
            r = subprocess.run(["unshare", "-rm", "sh", "-c", hide, "sh", RAVELO] + list(args),
                               capture_output=True, env=dict(os.environ, LC_ALL=lang), timeout=60)
            if r.returncode == 77 or (r.returncode != 0 and b"unshare" in r.stderr):
                self.skipTest("netCDF-C cannot be hidden here (unshare -rm, mount --bind)")
            return r.returncode, r.stdout.decode(), r.stderr.decode()

        self.assertEqual(without_netcdf("--version")[0], 0)
        code, out, err = without_netcdf("export", day, "--every", "1h")
        self.assertEqual(code, 0, err)
        code, out, err = without_netcdf("export", day, "--format", "netcdf", "-o", nc)
        self.assertEqual(code, 1, err)
        self.assertRegex(err, r"^ravelo export: --format netcdf needs the netCDF library "
                              r"libnetcdf[.]so[.]\d+, which cannot be loaded \(.+\); on Debian: "
                              r"apt-get install libnetcdf\S+\n$")
        self.assertFalse(os.path.exists(nc))
        # In Japanese, with the loader's reason in English (as the system's reasons are).
        code, out, err = without_netcdf("export", day, "--format", "netcdf", "-o", nc, lang="ja_JP.UTF-8")
        self.assertEqual(code, 1, err)
        self.assertIn("が必要ですが、読み込めません (", err)
        self.assertNotIn("?", err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
