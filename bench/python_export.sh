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

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
runs=5
work=/tmp/ravelo-bench
build=$root/build-bench
do_build=1
check=()
while [ $# -gt 0 ]; do
  case $1 in
    -n|--runs) runs=$2; shift 2 ;;
    -w|--work) work=$2; shift 2 ;;
    -b|--build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --check) check=(--check); shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "python_export.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case $runs in ''|*[!0-9]*|0) echo "python_export.sh: --runs needs a positive number" >&2; exit 2 ;; esac
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c 'import pandas' 2>/dev/null ||
  { echo "python_export.sh: $python has no pandas (Debian: apt-get install python3-pandas)" >&2; exit 1; }

if [ $do_build = 1 ]; then
  echo "== building Release in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRAVELO_BUILD_TESTS=OFF \
    -DRAVELO_BUILD_BENCH=ON $(command -v ninja >/dev/null && echo -G Ninja) >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
bin=$build/bench
ravelo=$build/tools/ravelo
for p in "$bin/make_recording" "$bin/convert_host" "$ravelo" "$build/libravelo.so"; do
  [ -e "$p" ] || { echo "python_export.sh: $p is missing (build first)" >&2; exit 1; }
done

mkdir -p "$work/input" "$work/ini"
work=$(cd "$work" && pwd)
input=$work/input/year.Q38
if [ ! -s "$input" ] || [ ! -s "$input.count" ]; then
  echo "== generating $input"
  "$bin/make_recording" year "$input" >"$input.count"
fi
day=$work/export-day
if [ ! -d "$day/CSV/Day" ] || [ "$(find "$day/CSV/Day" -name '*.CSV' | wc -l)" -ne 365 ]; then
  echo "== converting $input into day files in $day"
  rm -rf "$day"; mkdir -p "$day"
  "$bin/convert_host" --work "$work/ini" "$input" "$day"
fi

find "$day" -name '*.CSV' -exec cat {} + >/dev/null  # in the page cache for both ways alike
echo "== $python bench/python_export.py $ravelo $day $runs ${check[*]}"
RAVELO_LIBRARY=$build/libravelo.so "$python" "$here/python_export.py" "$ravelo" "$day" "$runs" \
  "${check[@]}"
