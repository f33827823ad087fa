#!/usr/bin/env python3
"""The examples of the docs are the tool's real output.

Usage: python3 test_docs.py <path to libravelo.so>; the program is
<directory of the library>/tools/ravelo.

Every ```sh or ```python block that is followed directly by a ```text block is
an example: the blocks of one document are run in order in one scratch folder
(where build/tools/ravelo is the program under test and samples/ the bundled
samples, so later examples see what earlier ones wrote), and what each writes
(standard output and error together, whatever the exit code) must be its
text block. A text line
"..." stands for any number of lines.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

LIB = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
RAVELO = os.path.join(os.path.dirname(LIB), "tools", "ravelo")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCS = ["README.md", "docs/cli.md", "docs/export.md", "docs/report.md", "docs/formats.md"]
# The system's Python, which has pandas for the examples that use it.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
# A fenced block, also one indented in a list item.
BLOCK = re.compile(r"^( *)```(\w*)\n(.*?)^\1```\n", re.M | re.S)


def examples(text):
    blocks = [(m.group(2), textwrap.dedent(m.group(3)), m.start(), m.end()) for m in BLOCK.finditer(text)]
    for (kind, code, _, end), (next_kind, shown, start, _) in zip(blocks, blocks[1:]):
        if kind in ("sh", "python") and next_kind == "text" and not text[end:start].strip():
            yield kind, code, shown


def matches(expected, got):
    """Whether the lines got are the lines expected, where "..." is any lines."""
    if not expected:
        return not got
    if expected[0].strip() == "...":
        return any(matches(expected[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and got[0] == expected[0] and matches(expected[1:], got[1:])


def run_document(name):
    scratch = tempfile.mkdtemp(prefix="ravelo-docs-test-")
    try:
        os.symlink(os.path.join(SOURCE, "samples"), os.path.join(scratch, "samples"))
        os.makedirs(os.path.join(scratch, "build", "tools"))
        os.symlink(RAVELO, os.path.join(scratch, "build", "tools", "ravelo"))
        os.mkdir(os.path.join(scratch, "tmp"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
        env.update(LC_ALL="C.UTF-8", TMPDIR=os.path.join(scratch, "tmp"),
                   PYTHONPATH=os.path.join(SOURCE, "python"), RAVELO_LIBRARY=LIB)
        failures = []
        text = open(os.path.join(SOURCE, name), encoding="utf-8").read()
        count = 0
        for kind, code, shown in examples(text):
            count += 1
            command = ["bash", "-c", code] if kind == "sh" else [PYTHON, "-c", code]
            r = subprocess.run(command, cwd=scratch, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=300)
            got = r.stdout.decode("utf-8", "replace").replace(scratch, "SCRATCH").splitlines()
            if not matches(shown.splitlines(), got):
                diff = "\n".join(difflib.unified_diff(shown.splitlines(), got, "docs", "real", lineterm=""))
                failures.append("%s: example %d (exit code %d):\n%s\n%s" % (name, count, r.returncode, code, diff))
        return count, failures
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if not os.path.exists(RAVELO):
        print("SKIPPED: no program at %s" % RAVELO)
        return 0
    total, failures = 0, []
    for name in DOCS:
        count, failed = run_document(name)
        total += count
        failures += failed
        print("%-16s %d example(s), %d differ" % (name, count, len(failed)))
    for f in failures:
        print("FAILED " + f)
    print("%d examples, %d differ from the tool's output" % (total, len(failures)))
    return 1 if failures or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
