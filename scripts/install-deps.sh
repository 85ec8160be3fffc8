#!/usr/bin/env bash
# Installs the Debian packages that building, testing and packaging Qor need:
# the compilers and libraries, the tools the tests call (Xvfb, xdotool, the
# window manager openbox for the gui tests, xwd and netpbm for screenshots, sox
# to check sound files against another program, mda-lv2 and lilv-utils to
# check the plug-in host against lv2apply, ladspa-sdk for LADSPA's header and
# applyplugin, python3-mido to read the MIDI files seq writes with a reader
# nobody here wrote)
# and the packaging tools (CPack's DEB generator reads binaries with `file`;
# dpkg-shlibdeps, lintian, desktop-file-validate and update-mime-database
# check the package). Does nothing when every package is already present.
# scripts/check-fresh-machine.sh checks this list on a new Debian 12 root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache mold pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  juce-modules-source
  libpcre3-dev libexpat1-dev libsqlite3-dev sqlite3 libyaml-dev zlib1g-dev libminizip-dev
  libglib2.0-dev dbus-daemon
  libcurl4-openssl-dev libicu-dev rapidjson-dev libfftw3-dev
  libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
  libwebkit2gtk-4.0-dev libgtk-3-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libgl-dev libegl-dev libosmesa6-dev
  libegl1 libegl-mesa0 libgl1-mesa-dri libosmesa6
  fonts-liberation2 fonts-dejavu-core xvfb xauth python3 python3-mido sox
  ladspa-sdk mda-lv2 lilv-utils
  xdotool x11-apps netpbm openbox
  dpkg-dev file lintian desktop-file-utils shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
