#!/usr/bin/env bash
# Fuzzes one target for a given time and keeps what it finds:
#
#     scripts/fuzz.sh <name> [seconds] [libFuzzer options...]
#     e.g. scripts/fuzz.sh json 600
#
# <name> is a fuzz/<name>_fuzz.cpp; seconds defaults to 300. Builds build-fuzz/
# (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, every project
# library instrumented for coverage, no tests), fuzzes starting from
# fuzz/corpus/<name>/, then merges into fuzz/corpus/<name>/ only the new inputs
# that reach new coverage (a minimised set of additions). Crashes, leaks, timeouts
# and out-of-memory inputs are kept as files in fuzz/findings/<name>/; the script
# then exits with status 1. Its last lines give the coverage reached (cov: edges,
# ft: features). QOR_FUZZ_BUILD_DIR picks another build folder, QOR_FUZZ_JOBS the
# compile jobs (default 3; 0 runs the program already built, while sources change).
#
#     scripts/fuzz.sh --replay
#
# builds every fuzz program the same way and runs each input of every committed
# corpus through it once (no fuzzing); fails on the first crash or report.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOR_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${QOR_FUZZ_JOBS:-3}"

configure() {
  "$root/scripts/install-deps.sh"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
      -DQOR_FUZZ=ON -DQOR_SANITIZE=address,undefined \
      -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF >/dev/null
  fi
}
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Leaks that system libraries keep, and known leaks kept as findings, are not reported.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"

if [ "${1:-}" = "--replay" ]; then
  configure
  cmake --build "$build" --parallel "$jobs"
  for src in "$root"/fuzz/*_fuzz.cpp; do
    name="$(basename "$src" _fuzz.cpp)"
    [ -d "$root/fuzz/corpus/$name" ] || { echo "$name: no corpus" >&2; exit 1; }
    echo "replay $name: $(find "$root/fuzz/corpus/$name" -type f | wc -l) inputs"
    "$build/fuzz/${name}_fuzz" -runs=0 -timeout=25 "$root/fuzz/corpus/$name" >"$build/replay_$name.log" 2>&1 || {
      cat "$build/replay_$name.log" >&2
      echo "replay $name: FAILED" >&2
      exit 1
    }
  done
  exit 0
fi

if [ $# -lt 1 ] || [ ! -f "$root/fuzz/$1_fuzz.cpp" ]; then
  echo "usage: scripts/fuzz.sh <name> [seconds] [libFuzzer options...]" >&2
  echo "targets: $(cd "$root/fuzz" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
fi
name="$1"
seconds="${2:-300}"
shift $(( $# < 2 ? $# : 2 ))

if [ "$jobs" != 0 ] || [ ! -x "$build/fuzz/${name}_fuzz" ]; then
  configure
  cmake --build "$build" --parallel "${jobs/#0/1}" --target "${name}_fuzz"
fi
program="$build/fuzz/${name}_fuzz"

corpus="$root/fuzz/corpus/$name"
findings="$root/fuzz/findings/$name"
mkdir -p "$corpus" "$findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
scratch="$work/new"
mkdir "$scratch"

# New inputs go to the scratch folder; the committed corpus is only read.
status=0
"$program" -max_total_time="$seconds" -timeout=60 -report_slow_units=60 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" "$scratch" "$corpus" 2>&1 | tee "$work/log" | grep -v '^#[0-9]*.*\(NEW\|REDUCE\)' || true
grep -q '^==[0-9]*==ERROR\|^SUMMARY: \|runtime error\|Test unit written' "$work/log" && status=1

# Keep only the inputs that add coverage to the committed corpus.
before=$(find "$corpus" -type f | wc -l)
"$program" -merge=1 -timeout=60 -rss_limit_mb=4096 "$corpus" "$scratch" >"$work/merge.log" 2>&1 || {
  cat "$work/merge.log" >&2
  status=1
}
after=$(find "$corpus" -type f | wc -l)

echo "---"
grep -o 'cov: [0-9]* ft: [0-9]*' "$work/log" | tail -1 | sed "s/^/$name: /"
echo "$name: corpus $before -> $after files"
found=$(find "$findings" -type f | wc -l)
[ "$found" -gt 0 ] && echo "$name: $found finding(s) in $findings" && status=1
exit $status
