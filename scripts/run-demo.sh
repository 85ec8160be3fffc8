#!/usr/bin/env bash
# Builds Qor and runs the staged application on the bundled demo patcher.
# With a display, console lines appear in the console window "Qor"; without
# one the application runs headless (no windows) and they appear on standard
# output. Ctrl-C quits it in order either way. Arguments
# are passed on (e.g. --log-to-stderr to see the system log here too).
# QOR_NO_BUILD=1 runs the tree built already, without the build step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOR_BUILD_DIR:-$root/build}"
if [ "${QOR_NO_BUILD:-0}" != 1 ]; then
  "$root/scripts/build.sh"
fi
app="$build/stage/Qor.app/Contents/Linux-x86_64/Qor"
demo="$build/stage/Yutbek/examples/demo.qorpat"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Qor runs headless, without windows. Press Ctrl-C to quit."
else
  echo "Starting Qor. Quit it by closing its windows, with File > Quit (Ctrl+Q) or with Ctrl-C in this terminal."
fi
exec "$app" "$@" "$demo"
