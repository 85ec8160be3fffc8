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
# A gui test that fails is run once more, alone, before the run fails: input
# injected into an X server on a loaded machine can reach a popup before it
# takes the keyboard. Every retried test is named in a summary line, so a
# test that needed a second run is seen and can be mended; the names are
# printed again as the script's last line, whether the second run passed or not.
retried=()
retried_summary() {
  if ((${#retried[@]})); then
    echo "gui tests retried once after failing: ${retried[*]}"
  fi
}
trap retried_summary EXIT
gui_run() {
  local label="$1"
  shift
  if "$@" ctest --output-on-failure --label-regex gui; then
    return 0
  fi
  local failed
  failed=$(sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log 2>/dev/null | paste -sd ' ' -)
  echo "gui tests ($label) retried once after failing: ${failed:-unknown}"
  retried+=("($label) ${failed:-unknown};")
  "$@" ctest --output-on-failure --rerun-failed
}
if ctest -N --label-regex gui | grep -q 'Total Tests: [1-9]'; then
  gui_run "bare X server" xvfb-run -a
  gui_run "window manager" xvfb-run -a "$root/scripts/with-window-manager.sh"
fi
