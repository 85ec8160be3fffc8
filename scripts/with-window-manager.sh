#!/usr/bin/env bash
# Runs a command with a window manager (Debian's openbox) managing the X
# display named by DISPLAY, as users run the program: windows get frames,
# focus and stacking go through the manager. Waits (bounded) until the
# manager has taken the display, runs the command, stops the manager and
# answers the command's status. Usage: xvfb-run -a with-window-manager.sh CMD...
set -euo pipefail
[ -n "${DISPLAY:-}" ] || { echo "with-window-manager.sh: no DISPLAY" >&2; exit 2; }
command -v openbox >/dev/null || { echo "with-window-manager.sh: openbox is not installed (scripts/install-deps.sh)" >&2; exit 2; }
work="$(mktemp -d /tmp/qor_wm_XXXXXX)"
ready="$work/ready"
# openbox runs its start-up command once it manages the display
openbox --config-file /etc/xdg/openbox/rc.xml --startup "touch $ready" >"$work/openbox.log" 2>&1 &
wm=$!
stop() {
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
for _ in $(seq 300); do
  [ -e "$ready" ] && break
  kill -0 "$wm" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 2; }
  sleep 0.1
done
[ -e "$ready" ] || { echo "with-window-manager.sh: openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 2; }
status=0
"$@" || status=$?
exit $status
