#!/usr/bin/env bash
# Makes the Debian package from a built tree into a temporary folder and
# checks it: the files it installs and where (the tree in /usr/lib/qor, its
# data in /usr/share/qor), the command's link, the document type as
# shared-mime-info reads it, the desktop entry (desktop-file-validate), that
# every binary is stripped, lintian's verdict when lintian is installed (no
# error), and the unpacked tree running the demo to tirp~'s peak without a
# display.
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
tree=./usr/lib/qor
for path in $tree/Qor.app/Contents/Linux-x86_64/Qor $tree/Qor.app/Contents/Info.plist \
    $tree/Qor.app/Contents/Frameworks/QorAPI.framework/libQorAPI.so.1 \
    $tree/Qor.app/Contents/Frameworks/QorAudioAPI.framework/libQorAudioAPI.so.1 \
    "$tree/Yutbek/externals/tirp~.qzo/Contents/Linux-x86_64/tirp~.so" \
    "$tree/Yutbek/externals/tirp~.qzo/Contents/Info.plist" ./usr/share/qor/examples/demo.qorpat \
    "$tree/Yutbek/externals/sqlite.qzo/Contents/Linux-x86_64/sqlite.so" \
    "$tree/Yutbek/externals/qorzlib.qzo/Contents/Linux-x86_64/qorzlib.so" \
    "$tree/Yutbek/externals/workspace.qzo/Contents/Linux-x86_64/workspace.so" \
    "$tree/Yutbek/mididrivers/loopback.qzo/Contents/Linux-x86_64/loopback.so" \
    ./usr/share/applications/com.yutbek.qor.desktop ./usr/share/mime/packages/com.yutbek.qor.xml \
    ./usr/share/icons/hicolor/scalable/apps/com.yutbek.qor.svg ./usr/share/man/man1/qor.1.gz \
    ./usr/share/doc/qor/copyright ./usr/share/doc/qor/changelog.gz; do
  grep -qxF "$path" <(cut -d' ' -f1 "$work/contents") || fail "the package lacks $path"
done
grep -qxF "./usr/bin/qor -> ../lib/qor/Qor.app/Contents/Linux-x86_64/Qor" "$work/contents" ||
  fail "/usr/bin/qor is not the relative link to the executable: $(grep usr/bin "$work/contents")"
grep -qxF "$tree/Yutbek/examples -> ../../../share/qor/examples" "$work/contents" ||
  fail "the tree's examples are not the link to the read-only data: $(grep Yutbek/examples "$work/contents")"
if cut -d' ' -f1 "$work/contents" | grep -v -E \
    -e '^\./(usr/|usr/bin/|usr/lib/|usr/share/|usr/share/man/|usr/share/doc/)?$' \
    -e '^\./usr/(lib|share)/qor/' -e '^\./usr/bin/qor$' \
    -e '^\./usr/share/(applications|mime|icons|man/man1|doc/qor)/'; then
  fail "files outside the application tree, its data and the desktop and documentation folders"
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

# Every program and library is stripped.
while IFS= read -r -d '' f; do
  case "$(file -b "$f")" in
    ELF*"not stripped"*|ELF*"with debug_info"*) fail "not stripped: ${f#"$work/root"}" ;;
  esac
done < <(find "$work/root" -type f -print0)
# The desktop entry as desktop-file-validate reads it: no error and no hint.
if command -v desktop-file-validate >/dev/null; then
  said="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $said"
  [ -z "$said" ] || fail "desktop-file-validate: $said"
fi
# Debian's package checker, when it is installed: no error (the other tags it
# prints are shown).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>&1 | tee "$work/lintian.txt" ||
    fail "lintian reports an error"
fi

# The unpacked tree runs the demo, from another folder, headless, through the
# command's link (the executable finds its tree from its own path).
mkdir -p "$work/home" "$work/config" "$work/elsewhere"
cp "$work/root/usr/share/qor/examples/demo.qorpat" "$work/elsewhere/"
cd "$work/elsewhere"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/config" LANG=C QOR_LOG_STDERR=1 \
  "$work/root/usr/bin/qor" demo.qorpat >"$work/run.txt" 2>&1 &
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
# the support folder's data are read through the links into /usr/share/qor
# (the system log, copied to standard error, says so when they are not)
if grep -q 'no interfaces folder' "$work/run.txt"; then fail "the tree's interfaces folder was not found"; fi
echo "package ok: $(basename "$deb")"
