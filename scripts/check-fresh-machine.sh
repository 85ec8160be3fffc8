#!/usr/bin/env bash
# Checks that the README's steps work on a new Debian 12 machine: makes a
# minimal Debian 12 root (debootstrap, from the Debian mirror apt uses here),
# clones the project's committed HEAD into it and runs there, as a newcomer
# would: the README's two commands (scripts/run-demo.sh headless, until the
# demo posts tirp~'s peak, then Ctrl-C; scripts/test.sh), then
# scripts/package.sh, installs the package with apt and runs `qor` on the
# demo from another folder, headless. Every package those steps need must
# come from scripts/install-deps.sh: nothing else is installed in the root.
# Too slow for CI (a cold build): run it by hand whenever a dependency or the
# packaging changes. Needs root (debootstrap, chroot, mounts) and about
# 8 GB in WORK.
# Usage: sudo scripts/check-fresh-machine.sh [WORK]   (default /var/tmp/qor-fresh)
#   QOR_FRESH_KEEP=1  reuses WORK's root if it exists (a faster second run:
#                     packages installed, the build warm); default: a new root
#   QOR_FRESH_CPUS=0-3  the processors the steps may use (taskset); default all
# Prints each step's wall time and the test counts; the log is WORK/log.txt.
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/var/tmp/qor-fresh}"
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot need it)" >&2; exit 1; }
command -v debootstrap >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
}
rev="$(git -C "$project" rev-parse HEAD)"
git -C "$project" diff --quiet HEAD || echo "note: uncommitted changes are not checked (the root gets HEAD $rev)"

# The mirror apt is configured with here (deb822 or one-line form).
mirror="$(sed -n 's/^URIs: *\([^ ]*\/debian\)\/* *$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)"
[ -n "$mirror" ] || mirror="$(sed -n 's/^deb \+\(\[[^]]*\] \+\)\?\(\S*\/debian\)\/\? \+bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -1)"
mirror="${mirror:-http://deb.debian.org/debian}"
security="${mirror%/debian}/debian-security"

mkdir -p "$work"
log="$work/log.txt"
: >"$log"
say() { echo "$*" | tee -a "$log"; }
root="$work/root"
if [ "${QOR_FRESH_KEEP:-0}" != 1 ] || [ ! -x "$root/usr/bin/apt-get" ]; then
  rm -rf "$root"
  start=$SECONDS
  say "debootstrap bookworm (minbase) from $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >>"$log" 2>&1 ||
    { tail -20 "$log"; echo "debootstrap failed" >&2; exit 1; }
  say "step debootstrap: $((SECONDS - start)) s"
fi
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# no service starts inside the root
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

rm -rf "$root/home/qor/qor.new"
mkdir -p "$root/home/qor"
git clone -q --no-local --no-hardlinks "$project" "$root/home/qor/qor.new"
git -C "$root/home/qor/qor.new" checkout -q "$rev"
if [ -d "$root/home/qor/qor/build" ]; then mv "$root/home/qor/qor/build" "$root/home/qor/qor.new/build"; fi
rm -rf "$root/home/qor/qor"
mv "$root/home/qor/qor.new" "$root/home/qor/qor"

# The steps, as a newcomer runs them in the clone.
cat >"$root/root/fresh-steps.sh" <<'EOF'
#!/bin/bash
set -uo pipefail
cd /home/qor/qor
failed=0
step() {
  local name="$1"; shift
  local start=$SECONDS status=0
  "$@" >"/root/step-$name.txt" 2>&1 || status=$?
  echo "step $name: $((SECONDS - start)) s, status $status"
  [ "$status" -eq 0 ] || { failed=1; tail -40 "/root/step-$name.txt"; }
}
# Runs a command that goes on until Ctrl-C; done when it posts tirp~'s peak
# (within an hour).
until_peak() {
  local out="$1"; shift
  "$@" >"$out" 2>&1 &
  local pid=$! status=0
  for _ in $(seq 36000); do
    grep -q '^peak: 10' "$out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  grep -q '^peak: 10' "$out" || { echo "no peak posted"; cat "$out"; return 1; }
  [ "$status" -eq 0 ] || { echo "ended with status $status"; return 1; }
  grep '^peak: ' "$out" | head -1
}
demo() { until_peak /root/demo.txt ./scripts/run-demo.sh; }
installed_demo() {
  apt-get install -y -qq ./build/qor_*_amd64.deb || return 1
  command -v qor || return 1
  local doc
  doc="$(dpkg -L qor | grep '/demo\.qorpat$' | head -1)"
  [ -n "$doc" ] || { echo "the package has no demo"; return 1; }
  mkdir -p /tmp/elsewhere && cp "$doc" /tmp/elsewhere/ && cd /tmp/elsewhere
  until_peak /root/installed.txt qor demo.qorpat
}
unset DISPLAY WAYLAND_DISPLAY
# The README's first command builds first (a cold build, timed on its own
# here), then runs the demo; Ctrl-C once the peak is posted.
step build ./scripts/build.sh
step run-demo demo
step test ./scripts/test.sh
grep -E 'tests passed|tests failed' /root/step-test.txt
step package ./scripts/package.sh
step installed-demo installed_demo
exit $failed
EOF
chmod +x "$root/root/fresh-steps.sh"

cpus=()
[ -n "${QOR_FRESH_CPUS:-}" ] && cpus=(taskset -c "$QOR_FRESH_CPUS")
start=$SECONDS
status=0
# A mount namespace of its own: the root's mounts go when the steps end.
unshare --mount --propagation private bash -c '
  root="$1"; shift
  mount -t proc proc "$root/proc"
  mount -t sysfs sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  exec "$@"
' _ "$root" "${cpus[@]}" chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb /bin/bash /root/fresh-steps.sh 2>&1 | tee -a "$log" || status=$?
say "all steps in the root: $((SECONDS - start)) s (commit $rev)"
[ "$status" -eq 0 ] && say "fresh machine: ok" || say "fresh machine: FAILED"
exit "$status"
