#!/usr/bin/env bash
# Builds Qor and runs the application on the bundled demo patcher.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOR_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
app="$build/stage/Qor.app/Contents/Linux-x86_64/Qor"
if [ ! -x "$app" ]; then
  echo "The Qor application is not built yet: this build has the kernel library, its tests and benchmarks."
  exit 0
fi
exec "$app" "$root/resources/Yutbek/examples/demo.qorpat"
