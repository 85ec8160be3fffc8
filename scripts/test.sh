#!/usr/bin/env bash
# Builds Qor and runs every test: unit, app and gui (gui tests under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOR_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" "$@"
cd "$build"
# sanitizer builds: leaks that system libraries keep on purpose are not ours
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
ctest --output-on-failure --parallel "$(nproc)" --label-exclude gui
# The gui tests read the screen: they run on their own, one at a time, so a
# busy machine does not catch a window half painted.
if ctest -N --label-regex gui | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a ctest --output-on-failure --label-regex gui
fi
