#!/usr/bin/env bash
# Analysis benchmark: `ravelo export --every 1h` and `ravelo export --format
# netcdf` against the plain CSV export, over the 365 day files of a year of
# 1-minute rows with 10 channels (the recording of export.sh and run.sh), and
# the peak memory of each over ten such years (the same day files under the
# years 2014..2023), which must be the same as over one.
#
#   bench/analysis.sh [options]
#     -n, --runs N     runs of each command over the year (default 5); medians
#     -w, --work DIR   scratch folder (default /tmp/ravelo-bench, shared with
#                      run.sh and export.sh)
#     -b, --build DIR  build folder (default build-bench in the repository)
#         --no-build   use the build folder as it is
#
# Columns: s = median wall time, ratio = median over runs of the command's
# time / the plain export's time in the same run (target 2), peak = peak
# resident memory over one year and over ten.
set -euo pipefail

name=analysis.sh help_lines=2,18
. "$(dirname "$0")/common.sh"
bench_options "$@"
bench_build
bin=$build/bench
ravelo=$build/tools/ravelo
bench_require "$bin/make_recording" "$bin/measure" "$bin/convert_host" "$ravelo"
bench_year_day_files
year=$day
decade=$work/export-decade
if [ "$(find "$decade" -name '*.CSV' 2>/dev/null | wc -l)" -ne 3650 ]; then
  echo "== writing ten years of day files in $decade"
  rm -rf "$decade"; mkdir -p "$decade"
  for y in $(seq 2014 2023); do
    for f in "$year"/CSV/Day/year2023*.CSV; do
      b=$(basename "$f")
      sed "s#^2023/#$y/#" "$f" >"$decade/year$y${b#year2023}"
    done
  done
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
nc=$work/analysis.nc

# Sanity: the summary has one row per hour, the NetCDF file is written.
hours=$("$ravelo" export --every 1h "$year" | wc -l)
[ "$hours" -eq $((365 * 24 + 1)) ] || { echo "analysis.sh: --every 1h wrote $hours lines" >&2; exit 1; }

cat "$year"/CSV/Day/*.CSV >/dev/null  # in the page cache for every command alike
plain_s=() every_s=() nc_s=() every_r=() nc_r=() plain_p=() every_p=() nc_p=()
for i in $(seq "$runs"); do
  "$bin/measure" "$work/m" "$ravelo" export "$year" >/dev/null
  read -r t_plain p_plain <"$work/m"
  "$bin/measure" "$work/m" "$ravelo" export --every 1h "$year" >/dev/null
  read -r t_every p_every <"$work/m"
  "$bin/measure" "$work/m" "$ravelo" export --format netcdf -o "$nc" "$year"
  read -r t_nc p_nc <"$work/m"
  plain_s+=("$t_plain"); every_s+=("$t_every"); nc_s+=("$t_nc")
  plain_p+=("$p_plain"); every_p+=("$p_every"); nc_p+=("$p_nc")
  every_r+=("$(ratio "$t_every" "$t_plain")"); nc_r+=("$(ratio "$t_nc" "$t_plain")")
  printf '   run %d: export %.3f s  --every 1h %.3f s  --format netcdf %.3f s\n' \
    "$i" "$t_plain" "$t_every" "$t_nc"
done

# Ten years, once each: the peaks.
"$bin/measure" "$work/m" "$ravelo" export "$decade" >/dev/null
read -r d_plain dp_plain <"$work/m"
"$bin/measure" "$work/m" "$ravelo" export --every 1h "$decade" >/dev/null
read -r d_every dp_every <"$work/m"
"$bin/measure" "$work/m" "$ravelo" export --format netcdf -o "$nc" "$decade"
read -r d_nc dp_nc <"$work/m"
rm -f "$nc"

echo
echo "input: 365 day files ($(cat "$year"/CSV/Day/*.CSV | wc -c) bytes, 525600 rows); ten years: 3650; runs: $runs"
printf '%-26s %8s %7s %7s %12s %12s %10s\n' command "s" ratio target "peak 1 year" "peak 10 y" "s 10 y"
printf '%-26s %8.3f %7s %7s %8s MiB %8s MiB %10.3f\n' "ravelo export" \
  "$(printf '%s\n' "${plain_s[@]}" | median)" 1 "" "$(mib "$(printf '%s\n' "${plain_p[@]}" | median)")" \
  "$(mib "$dp_plain")" "$d_plain"
printf '%-26s %8.3f %7.3f %7s %8s MiB %8s MiB %10.3f\n' "ravelo export --every 1h" \
  "$(printf '%s\n' "${every_s[@]}" | median)" "$(printf '%s\n' "${every_r[@]}" | median)" 2.0 \
  "$(mib "$(printf '%s\n' "${every_p[@]}" | median)")" "$(mib "$dp_every")" "$d_every"
printf '%-26s %8.3f %7.3f %7s %8s MiB %8s MiB %10.3f\n' "ravelo export -f netcdf" \
  "$(printf '%s\n' "${nc_s[@]}" | median)" "$(printf '%s\n' "${nc_r[@]}" | median)" 2.0 \
  "$(mib "$(printf '%s\n' "${nc_p[@]}" | median)")" "$(mib "$dp_nc")" "$d_nc"
