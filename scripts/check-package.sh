#!/usr/bin/env bash
# Makes the Debian package from a built tree into a temporary folder and
# checks it: the files it installs, the command's link, the document type as
# shared-mime-info reads it, the desktop entry, and the application tree it
# unpacks running the demo to tirp~'s peak without a display.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d /tmp/qor_package_XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/out/qor_*_amd64.deb)"
[ -f "$deb" ] || fail "no package"

dpkg-deb -c "$deb" | awk '{print $6, $7, $8}' >"$work/contents"
for path in ./opt/qor/Qor.app/Contents/Linux-x86_64/Qor ./opt/qor/Qor.app/Contents/Info.plist \
    ./opt/qor/Qor.app/Contents/Frameworks/QorAPI.framework/libQorAPI.so.1 \
    ./opt/qor/Qor.app/Contents/Frameworks/QorAudioAPI.framework/libQorAudioAPI.so.1 \
    "./opt/qor/Yutbek/externals/tirp~.qzo/Contents/Linux-x86_64/tirp~.so" \
    "./opt/qor/Yutbek/externals/tirp~.qzo/Contents/Info.plist" ./opt/qor/Yutbek/examples/demo.qorpat \
    ./opt/qor/Yutbek/externals/sqlite.qzo/Contents/Linux-x86_64/sqlite.so \
    ./usr/share/applications/com.yutbek.qor.desktop ./usr/share/mime/packages/com.yutbek.qor.xml \
    ./usr/share/icons/hicolor/scalable/apps/com.yutbek.qor.svg; do
  grep -qxF "$path" <(cut -d' ' -f1 "$work/contents") || fail "the package lacks $path"
done
grep -qxF "./usr/bin/qor -> /opt/qor/Qor.app/Contents/Linux-x86_64/Qor" "$work/contents" ||
  fail "/usr/bin/qor is not the link to the executable: $(grep usr/bin "$work/contents")"
if cut -d' ' -f1 "$work/contents" | grep -v -E \
    -e '^\./(opt/|usr/|usr/bin/|usr/share/)?$' -e '^\./opt/qor' -e '^\./usr/bin/qor$' \
    -e '^\./usr/share/(applications|mime|icons)/'; then
  fail "files outside the application tree and the desktop folders"
fi
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no library dependencies"

dpkg-deb -x "$deb" "$work/root"
# The document type: *.qorpat files are patcher documents.
update-mime-database "$work/root/usr/share/mime" >/dev/null 2>&1 || fail "update-mime-database refused the type"
grep -q '^application/x-qorpat:\*\.qorpat$' "$work/root/usr/share/mime/globs" || fail "no glob for *.qorpat"
# The desktop entry opens the documents named with the command.
entry="$work/root/usr/share/applications/com.yutbek.qor.desktop"
grep -qx 'Exec=qor %F' "$entry" || fail "the desktop entry's command"
grep -qx 'MimeType=application/x-qorpat;' "$entry" || fail "the desktop entry's document type"
grep -qx 'Icon=com.yutbek.qor' "$entry" || fail "the desktop entry's icon"

# The unpacked tree runs the demo, from another folder, headless.
mkdir -p "$work/home" "$work/config" "$work/elsewhere"
cp "$work/root/opt/qor/Yutbek/examples/demo.qorpat" "$work/elsewhere/"
cd "$work/elsewhere"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/config" LANG=C \
  "$work/root/opt/qor/Qor.app/Contents/Linux-x86_64/Qor" demo.qorpat >"$work/run.txt" 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q '^peak: 10' "$work/run.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
grep -q '^peak: 10' "$work/run.txt" || { cat "$work/run.txt"; fail "the unpacked tree did not run the demo"; }
[ "$status" -eq 0 ] || fail "the run ended with status $status"
echo "package ok: $(basename "$deb")"
