# What the benchmark scripts share; sourced by them after `set -euo pipefail`.
# Before sourcing, a script sets `name` (its name in messages), `help_lines`
# (the sed range of its comment that --help prints) and, where they differ,
# `work` (default /tmp/ravelo-bench); it may define extra_option, which is
# given an option bench_options does not know and returns 1 when it does not
# know it either.

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
runs=5
work=${work:-/tmp/ravelo-bench}
build=$root/build-bench
do_build=1

# -n/--runs N, -w/--work DIR, -b/--build DIR, --no-build, -h/--help.
bench_options() {
  while [ $# -gt 0 ]; do
    case $1 in
      -n|--runs) runs=$2; shift 2 ;;
      -w|--work) work=$2; shift 2 ;;
      -b|--build) build=$2; shift 2 ;;
      --no-build) do_build=0; shift ;;
      -h|--help) sed -n "${help_lines}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *)
        if declare -F extra_option >/dev/null && extra_option "$1"; then shift; continue; fi
        echo "$name: unknown option $1" >&2; exit 2 ;;
    esac
  done
  case $runs in ''|*[!0-9]*|0) echo "$name: --runs needs a positive number" >&2; exit 2 ;; esac
}

# The Release build (unless --no-build): everything, or the targets given.
bench_build() {
  [ $do_build = 1 ] || return 0
  echo "== building Release in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRAVELO_BUILD_TESTS=OFF \
    -DRAVELO_BUILD_BENCH=ON $(command -v ninja >/dev/null && echo -G Ninja) >/dev/null
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" "${targets[@]}" >/dev/null
}

# Fails naming the first of the paths that is missing.
bench_require() {
  local p
  for p in "$@"; do
    [ -e "$p" ] || { echo "$name: $p is missing (build first)" >&2; exit 1; }
  done
}

# The year's recording of run.sh (input) and its 365 day files below $day,
# made once in the work folder.
bench_year_day_files() {
  mkdir -p "$work/input" "$work/ini"
  work=$(cd "$work" && pwd)
  input=$work/input/year.Q38
  if [ ! -s "$input" ] || [ ! -s "$input.count" ]; then
    echo "== generating $input"
    "$build/bench/make_recording" year "$input" >"$input.count"
  fi
  day=$work/export-day
  if [ ! -d "$day/CSV/Day" ] || [ "$(find "$day/CSV/Day" -name '*.CSV' | wc -l)" -ne 365 ]; then
    echo "== converting $input into day files in $day"
    rm -rf "$day"; mkdir -p "$day"
    "$build/bench/convert_host" --work "$work/ini" "$input" "$day"
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1000000 }'; }
