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
# busy machine does not catch a window half painted. They run twice: on a
# bare X server (kiosks, no window manager) and with a window manager
# (openbox) managing that server, as users run the program: frames, focus and
# activation change what menus and windows meet. Each run takes about 75 s.
# A gui test that fails is run once more before the run fails: input injected
# on a loaded machine can reach a popup before it takes the keyboard. Every
# failure is still printed, so a flaky test shows in the log.
if ctest -N --label-regex gui | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a ctest --output-on-failure --repeat until-pass:2 --label-regex gui
  xvfb-run -a "$root/scripts/with-window-manager.sh" ctest --output-on-failure --repeat until-pass:2 --label-regex gui
fi
