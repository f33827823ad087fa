#!/usr/bin/env bash
# Python benchmark: ravelo.to_pandas over the 365 day files of a year of
# 1-minute rows with 10 channels (the files of export.sh), against `ravelo
# export` of the same files followed by pandas.read_csv of its output.
#
#   bench/python_export.sh [options]
#     -n, --runs N     runs of each way (default 5); medians are shown
#     -w, --work DIR   scratch folder (default /tmp/ravelo-bench, shared with
#                      run.sh and export.sh: the recording is generated once)
#     -b, --build DIR  build folder (default build-bench in the repository)
#         --no-build   use the build folder as it is
#         --check      also compare the frame with one made from iter_rows
#
# Columns: s = median wall time of the call(s), in a Python process that has
# imported pandas and ravelo; ratio = median over runs of to_pandas's time /
# export+read_csv's time; peak = peak resident memory of that process, and
# above the process before the call (+idle). Needs /usr/bin/python3 with
# pandas (Debian: python3-pandas).
set -euo pipefail

name=python_export.sh help_lines=2,20
check=()
extra_option() { [ "$1" = --check ] && check=(--check); }
. "$(dirname "$0")/common.sh"
bench_options "$@"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c 'import pandas' 2>/dev/null ||
  { echo "python_export.sh: $python has no pandas (Debian: apt-get install python3-pandas)" >&2; exit 1; }
bench_build
bin=$build/bench
ravelo=$build/tools/ravelo
bench_require "$bin/make_recording" "$bin/convert_host" "$ravelo" "$build/libravelo.so"
bench_year_day_files

find "$day" -name '*.CSV' -exec cat {} + >/dev/null  # in the page cache for both ways alike
echo "== $python bench/python_export.py $ravelo $day $runs ${check[*]}"
RAVELO_LIBRARY=$build/libravelo.so "$python" "$here/python_export.py" "$ravelo" "$day" "$runs" \
  "${check[@]}"
