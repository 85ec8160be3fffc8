#!/usr/bin/env bash
# Builds Qor and runs every test: unit, app and gui (gui tests under Xvfb).
# The gui tests mostly wait for windows, so they run beside the others.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOR_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" "$@"
cd "$build"
# sanitizer builds: leaks that system libraries keep on purpose are not ours
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
gui_log="$(mktemp /tmp/qor_gui_tests_XXXXXX)"
trap 'rm -f "$gui_log"' EXIT
gui_pid=
if ctest -N --label-regex gui | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a ctest --output-on-failure --label-regex gui >"$gui_log" 2>&1 &
  gui_pid=$!
fi
status=0
ctest --output-on-failure --parallel "$(nproc)" --label-exclude gui || status=$?
if [ -n "$gui_pid" ]; then
  wait "$gui_pid" || status=$?
  cat "$gui_log"
fi
exit "$status"
