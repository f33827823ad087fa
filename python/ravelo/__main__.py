"""python -m ravelo convert FILE.Q38... --out DEST [options]: converts logger
files as `ravelo convert` does (one batch for the whole run), through the
library. python -m ravelo export ... and info ... are `ravelo export` and
`ravelo info`: the `ravelo` program is run with the arguments as given, with
its messages, output and exit code."""
import argparse
import subprocess
import sys

from . import ConversionError, convert
from ._library import _make_batch_folder, _remove_batch_folder, program_path

# Run by the ravelo program itself: its options, messages and exit codes.
_PROGRAM_COMMANDS = {
    "export": "write the rows of CSV files (or folders of them) as one UTF-8 table "
              "(ravelo export)",
    "info": "show what a logger file holds and the problems a conversion would meet "
            "(ravelo info)",
}
_NO_PROGRAM = 3  # as a run that could not start


def _run_program(argv):
    try:
        program = program_path()
        p = subprocess.Popen([program] + argv)
    except OSError as e:
        print(f"python -m ravelo: cannot run the ravelo program: {e}", file=sys.stderr)
        return _NO_PROGRAM
    with p:
        while True:
            try:
                code = p.wait()
                break
            except KeyboardInterrupt:
                continue  # the program has it too, and ends as it does
    return code if code >= 0 else 128 - code  # killed by a signal: as a shell says it


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv and argv[0] in _PROGRAM_COMMANDS:
        return _run_program(argv)
    parser = argparse.ArgumentParser(
        prog="python -m ravelo",
        epilog="export and info take the options of the ravelo program: "
               "python -m ravelo export --help shows them.")
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser("convert", help="convert logger files into CSV files below DEST")
    c.add_argument("files", nargs="+", metavar="FILE.Q38")
    c.add_argument("-o", "--out", required=True, metavar="DEST")
    c.add_argument("--month", action="store_true", help="one CSV file per month")
    c.add_argument("--replace", action="store_true",
                   help="replace existing CSV files the first time the run writes to them")
    c.add_argument("--direct", action="store_true", help="one CSV file per logger file in DEST")
    c.add_argument("--midnight-as-24", action="store_true",
                   help="a record of 00:00:00 as 24:00:00 of the day before")
    c.add_argument("--work-dir", metavar="DIR", help="keep the batch's INI files in DIR")
    c.add_argument("--id", type=int, default=1, help="the id number of the batch (default 1)")
    c.add_argument("--allow-other-logger", action="store_true",
                   help="convert a logger file whose memo texts differ from those of a CSV "
                        "file it merges into (refused without)")
    c.add_argument("--no-wait", action="store_true",
                   help="fail at once when another conversion is writing into DEST")
    for name, text in _PROGRAM_COMMANDS.items():
        commands.add_parser(name, help=text, add_help=False)  # run above
    args = parser.parse_args(argv)

    try:
        work = args.work_dir or _make_batch_folder()  # one batch for the run
    except (OSError, ValueError) as e:
        print(f"python -m ravelo: cannot make a work folder: {e}", file=sys.stderr)
        return 3
    failed = 0
    rows = new_rows = changed_rows = 0
    created, merged, unchanged = set(), set(), set()
    try:
        for logger in args.files:
            try:
                result = convert(logger, args.out, month=args.month, replace=args.replace,
                                 direct=args.direct, midnight_as_24=args.midnight_as_24,
                                 work_dir=work, id=args.id, wait=not args.no_wait,
                                 allow_other_logger=args.allow_other_logger)
            except ConversionError as e:
                print(e, file=sys.stderr)
                failed += 1
                continue
            except (OSError, ValueError) as e:
                print(f"{logger}: {e}", file=sys.stderr)
                failed += 1
                continue
            rows += result.rows
            new_rows += result.new_rows
            changed_rows += result.changed_rows
            # A file counts once: created, else merged (changed by any
            # conversion of the run), else unchanged.
            merged.update(p for p in result.merged if p not in created)
            unchanged.update(p for p in result.unchanged if p not in created)
            created.update(result.created)
    finally:
        if args.work_dir is None:
            _remove_batch_folder(work)
    print(f"python -m ravelo: {len(args.files) - failed} logger file(s) converted, "
          f"{failed} failed; {rows} rows read, {new_rows} new, {changed_rows} changed; "
          f"{len(created)} CSV file(s) created, {len(merged)} "
          f"{'replaced or merged' if args.replace else 'merged'}, {len(unchanged - merged)} "
          "unchanged", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
