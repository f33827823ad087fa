"""ravelo.summarize against `ravelo export --every` on the sample recording:
the same intervals, rows, completeness and statistics (export rounds them)."""
import csv
import io
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ravelo  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples")
CLI = os.environ.get("RAVELO_CLI", "")


class SummaryTest(unittest.TestCase):
    def setUp(self):
        try:
            import pandas  # noqa: F401
        except ImportError:
            self.skipTest("pandas is not installed (Debian: python3-pandas)")
        if not os.path.exists(CLI):
            self.skipTest("RAVELO_CLI names no ravelo program")
        self.tmp = tempfile.mkdtemp(prefix="ravelo-summary-test-")
        self.out = os.path.join(self.tmp, "out")
        ravelo.convert(os.path.join(SAMPLES, "STATION_A1.Q38"), self.out)
        # An hour without rows (03:00 to 04:00 of 2024-05-21): its intervals are written too.
        day = os.path.join(self.out, "CSV", "Day", "STATION_20240521.CSV")
        with open(day, "rb") as f:
            lines = f.read().split(b"\r\n")
        with open(day, "wb") as f:
            f.write(b"\r\n".join(line for line in lines if not line.startswith(b"2024/05/21,03:")))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_the_rules_of_export_every(self):
        frame = ravelo.to_pandas(self.out)
        for args in (["--every", "1h"], ["--every", "1d", "--day-start", "09:00", "--label", "end"],
                     ["--every", "1mo", "--shares"], ["--every", "10min", "--names", "key"]):
            with self.subTest(args):
                r = subprocess.run([CLI, "export", self.out] + args, capture_output=True, check=True)
                table = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"))))
                kwargs = {"every": args[1], "shares": "--shares" in args}
                if "--label" in args:
                    kwargs.update(label="end", day_start="09:00")
                data = frame
                if "--names" in args:  # the key names, as export --names key gives them
                    keys = subprocess.run([CLI, "export", self.out, "--names", "key"],
                                          capture_output=True, check=True).stdout.decode()
                    data = frame.set_axis(["memo1"] + keys.splitlines()[0].split(",")[3:], axis=1)
                mine = ravelo.summarize(data, **kwargs)
                header, rows = table[0], table[1:]
                self.assertEqual(list(mine.columns), header[3:])
                self.assertEqual(len(mine), len(rows))
                if args[1] in ("1h", "10min"):
                    self.assertIn("0", [row[3] for row in rows])
                for ((station, when), values), row in zip(mine.iterrows(), rows):
                    self.assertEqual((station, when.isoformat()), tuple(row[0:3:2]))
                    for name, text in zip(header[3:], row[3:]):
                        got = values[name]
                        if text == "":
                            self.assertTrue(got is None or (isinstance(got, float) and math.isnan(got)),
                                            (name, when, got))
                        elif isinstance(got, str):
                            self.assertEqual(got, text, (name, when))
                        else:
                            decimals = len(text.split(".")[1]) if "." in text else 0
                            # export writes 0.0 for a north that comes out as 360
                            if name.endswith("vector mean") or name.endswith("vector_mean"):
                                got = got % 360 if round(got, decimals) < 360 else 0.0
                            self.assertLessEqual(abs(float(text) - got), 0.5 * 10 ** -decimals + 1e-9,
                                                 (name, when, text, got))


if __name__ == "__main__":
    unittest.main()
