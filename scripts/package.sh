#!/usr/bin/env bash
# Builds Qor and makes its Debian package with CPack: build/qor_<version>_amd64.deb
# (or in QOR_BUILD_DIR). It installs the application tree under /usr/lib/qor
# (its data in /usr/share/qor), the command /usr/bin/qor and its manual page,
# the desktop entry, the icon and the type of patcher
# documents: `sudo apt install ./build/qor_*.deb`, then `qor some.qorpat`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOR_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is missing: apt install dpkg-dev" >&2; exit 1; }
cd "$build"
cpack --config CPackConfig.cmake
