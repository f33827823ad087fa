#!/usr/bin/env python3
"""ravelo.to_pandas against `ravelo export` + pandas.read_csv of its output,
over the same CSV files. bench/python_export.sh prepares the files and runs
this; it can also be run alone:

    python3 bench/python_export.py RAVELO SOURCE [RUNS] [--check]

RAVELO is the `ravelo` program, SOURCE a folder of CSV files; the package is
the one of this source tree (its library from RAVELO_LIBRARY, or build/).
Each run measures each way in a fresh Python process that has imported pandas
and ravelo already: the wall time of the call(s) alone, and the peak resident
memory of the process (and of `ravelo export`). --check compares the frame of
to_pandas with one built from iter_rows, value for value (slow).
"""
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(os.path.dirname(HERE), "python")


def child(way, ravelo, source, scratch):
    sys.path.insert(0, PACKAGE)
    import pandas
    import ravelo as package
    idle = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    if way == "export+read_csv":
        table = os.path.join(scratch, "year.csv")
        # To standard output: `-o` would also flush the file to the disk.
        with open(table, "wb") as out:
            subprocess.run([ravelo, "export", source], stdout=out, check=True)
        frame = pandas.read_csv(table, index_col=["station", "time"], parse_dates=["time"])
    else:
        frame = package.to_pandas(source)
    seconds = time.perf_counter() - start
    print(json.dumps({
        "s": seconds, "shape": list(frame.shape),
        "idle": idle, "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


def check(source):
    sys.path.insert(0, PACKAGE)
    import pandas
    import ravelo
    frame = ravelo.to_pandas(source)
    rows = list(ravelo.iter_rows(source))
    expected = pandas.DataFrame.from_records(
        [dict(memo1=r.memo1, **r.values) for r in rows],
        index=pandas.MultiIndex.from_arrays([[r.station for r in rows], [r.time for r in rows]],
                                            names=["station", "time"]))
    pandas.testing.assert_frame_equal(frame, expected, check_exact=True, check_index_type=False)
    print(f"check: to_pandas gives the frame of iter_rows ({frame.shape[0]} rows, "
          f"{frame.shape[1]} columns)")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(*sys.argv[2:])
        return 0
    args = [a for a in sys.argv[1:] if a != "--check"]
    if len(args) not in (2, 3):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    ravelo, source = os.path.abspath(args[0]), os.path.abspath(args[1])
    runs = int(args[2]) if len(args) == 3 else 5
    results = {"export+read_csv": [], "to_pandas": []}
    with tempfile.TemporaryDirectory(prefix="ravelo-bench-py.") as scratch:
        for i in range(runs):
            line = []
            for way in results:
                out = subprocess.run([sys.executable, __file__, "--child", way, ravelo, source,
                                      scratch], check=True, capture_output=True, text=True)
                r = json.loads(out.stdout)
                results[way].append(r)
                line.append(f"{way} {r['s']:.3f} s, peak {r['peak'] / 1024:.0f} MiB")
            print(f"   run {i + 1}: " + "; ".join(line))
    base, mine = results["export+read_csv"], results["to_pandas"]
    assert base[0]["shape"] == mine[0]["shape"], (base[0]["shape"], mine[0]["shape"])
    ratio = statistics.median(m["s"] / b["s"] for b, m in zip(base, mine))
    print(f"\nsource: {source}; {mine[0]['shape'][0]} rows, {mine[0]['shape'][1]} columns; "
          f"runs: {runs}")
    print(f"{'way':<18} {'s':>7} {'ratio':>6} {'target':>6} {'peak MiB':>9} {'(+idle)':>8}")
    for way, rs, r, target in (("export+read_csv", base, "1", ""),
                               ("to_pandas", mine, f"{ratio:.3f}", "1.3")):
        peak = statistics.median(x["peak"] for x in rs) / 1024
        idle = statistics.median(x["idle"] for x in rs) / 1024
        print(f"{way:<18} {statistics.median(x['s'] for x in rs):7.3f} {r:>6} {target:>6} "
              f"{peak:9.1f} {peak - idle:+8.1f}")
    if "--check" in sys.argv:
        check(source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
