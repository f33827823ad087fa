#!/usr/bin/env bash
# Report benchmark: `ravelo report` of one station with 8 channels every 10
# minutes (the recording of `ravelo sample`), over a year of day files and
# over ten years of them, and of the year's logger file itself (converted
# into a private temporary folder on the way). Targets: a year in at most
# 2 s and 3 MB of HTML, ten years in at most 10 s and 5 MB; the peak memory of
# ten years near that of one (the rows are streamed).
#
#   bench/report.sh [options]
#     -n, --runs N     runs of each report (default 5); medians
#     -w, --work DIR   scratch folder (default /tmp/ravelo-bench-report)
#     -b, --build DIR  build folder (default build-bench in the repository)
#         --no-build   use the build folder as it is
set -euo pipefail

name=report.sh help_lines=2,14 work=/tmp/ravelo-bench-report
. "$(dirname "$0")/common.sh"
bench_options "$@"
bench_build ravelo_cli bench_measure
ravelo=$build/tools/ravelo
measure=$build/bench/measure
bench_require "$measure" "$ravelo"

mkdir -p "$work"
work=$(cd "$work" && pwd)
# A year: 2023. Ten years: 2014..2023, as four downloads of one logger (the
# sample writes up to 1000 days), converted into one folder of day files.
year=$work/year
if [ "$(find "$year/CSV/Day" -name '*.CSV' 2>/dev/null | wc -l)" -ne 366 ]; then
  echo "== a year of day files in $year"
  rm -rf "$year" "$work/STATION_Y1.Q38"
  "$ravelo" sample "$work/STATION_Y1.Q38" --days 365 --start 2023-01-01 --station STATION >/dev/null
  "$ravelo" convert --quiet "$work/STATION_Y1.Q38" --out "$year"
fi
decade=$work/decade
if [ "$(find "$decade/CSV/Day" -name '*.CSV' 2>/dev/null | wc -l)" -ne 3653 ]; then
  echo "== ten years of day files in $decade"
  rm -rf "$decade"
  parts=()
  for start in 2014-01-01 2016-09-27 2019-06-24 2022-03-20; do
    "$ravelo" sample "$work/STATION_D$start.Q38" --days 1000 --start "$start" --station STATION >/dev/null
    parts+=("$work/STATION_D$start.Q38")
  done
  "$ravelo" convert --quiet "${parts[@]}" --out "$decade"
  rm -f "${parts[@]}"
  # Up to 2023-12-31 only.
  find "$decade/CSV/Day" -name 'STATION_2024*.CSV' ! -name 'STATION_20240101.CSV' -delete
fi


bench() {  # name, target seconds, target MB, source
  local name=$1 target_s=$2 target_mb=$3 source=$4 out=$work/report.html
  local times=() peaks=()
  cat "$source"/CSV/Day/*.CSV >/dev/null 2>&1 || true
  for i in $(seq "$runs"); do
    "$measure" "$work/m" "$ravelo" report "$source" -o "$out" 2>/dev/null
    read -r t p <"$work/m"
    times+=("$t"); peaks+=("$p")
  done
  local size
  size=$(wc -c <"$out")
  printf '%-34s %8.3f %8s %8s MB %8s %8s MiB\n' "$name" "$(printf '%s\n' "${times[@]}" | median)" \
    "$target_s" "$(mb "$size")" "$target_mb" "$(mib "$(printf '%s\n' "${peaks[@]}" | median)")"
}

echo
echo "runs: $runs; 8 channels every 10 minutes; s = median wall time, peak = resident memory"
printf '%-34s %8s %8s %11s %8s %12s\n' "ravelo report of" "s" "target" "HTML" "target" "peak"
bench "a year of day files (366)" 2 3 "$year"
bench "the year's logger file" 2 3 "$work/STATION_Y1.Q38"
bench "ten years of day files (3653)" 10 5 "$decade"
