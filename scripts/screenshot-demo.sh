#!/usr/bin/env bash
# Remakes docs/demo.png, the README's picture of the demo: runs the README's
# demo command (scripts/run-demo.sh) on a virtual display (Xvfb) with fresh
# preferences, waits for the patcher window and the console window, takes the
# screen, and quits the run with Ctrl-C. Builds first unless QOR_NO_BUILD=1.
# Needs xvfb, xdotool, x11-apps (xwd) and netpbm (scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/demo.png}"
if [ "${QOR_NO_BUILD:-0}" != 1 ]; then
  "$root/scripts/build.sh"
fi
work="$(mktemp -d /tmp/qor_screenshot_XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$(dirname "$out")"

cat >"$work/shoot.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
root="$1"; out="$2"; work="$3"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" QOR_NO_BUILD=1 \
  "$root/scripts/run-demo.sh" >"$work/run.txt" 2>&1 &
pid=$!
for _ in $(seq 600); do
  xdotool search --onlyvisible --name '^demo$' >/dev/null 2>&1 &&
    xdotool search --onlyvisible --name '^Qor$' >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/run.txt"; exit 1; }
  sleep 0.1
done
sleep 3   # the windows paint, the analysis finds its peak, the console shows it
# the two windows: the patcher at 20, 80 (700 x 542), the console at 730, 100
xwd -root -silent | xwdtopnm 2>/dev/null | pamcut -left 10 -top 50 -width 1300 -height 582 | pnmtopng >"$out"
kill -INT "$pid"
wait "$pid"
INNER
xvfb-run -a -s "-screen 0 1320x640x24" bash "$work/shoot.sh" "$root" "$out" "$work"
echo "wrote $out"
