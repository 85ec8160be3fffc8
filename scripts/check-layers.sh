#!/usr/bin/env bash
# Fails when a folder includes a header of a higher layer's folder, or when a
# library of a lower layer references a symbol that only a higher layer
# defines: the kernel calls only downward (higher layers reach it through hooks
# they register at start-up, bound symbols or messages). Folders and layers,
# lowest first, are those of src/layers.cmake; the symbols are read from the
# built static libraries with nm.
#   scripts/check-layers.sh [build folder]
set -euo pipefail
build="${1:-${QOR_BUILD_DIR:-build}}"
python3 "$(dirname "$0")/check_layer_includes.py" "$(dirname "$0")/.."
layers=(qorobjects qorfiles qorappcore qorpatch qorui qorapp)
nm_tool="${NM:-nm}"

libs=()
for name in "${layers[@]}"; do
  lib="$build/src/lib$name.a"
  if [ ! -f "$lib" ]; then
    echo "check-layers: $lib is missing (build the libraries first)" >&2
    exit 2
  fi
  libs+=("$lib")
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for i in "${!layers[@]}"; do
  # defined (strong or weak) and undefined global symbols, one "layer symbol member" a line
  "$nm_tool" -A -g --defined-only "${libs[$i]}" 2>/dev/null |
    awk -v l="$i" '{ n = split($1, p, ":"); print l, $NF, p[n-1] }' >>"$tmp/defined"
  "$nm_tool" -A -u "${libs[$i]}" 2>/dev/null |
    awk -v l="$i" '{ n = split($1, p, ":"); print l, $NF, p[n-1] }' >>"$tmp/undefined"
done

# A reference is upward when no library at or below its own layer defines the
# symbol but a higher one does.
awk -v names="${layers[*]}" '
  BEGIN { split(names, name, " ") }
  FNR == NR { if (!($2 in low) || $1 < low[$2]) { low[$2] = $1; where[$2] = $3 } next }
  ($2 in low) && low[$2] > $1 {
    printf "%s %s: %s (defined in %s %s)\n", name[$1 + 1], $3, $2, name[low[$2] + 1], where[$2]
    bad++
  }
  END { exit bad ? 1 : 0 }
' "$tmp/defined" "$tmp/undefined" >"$tmp/report" || true

if [ -s "$tmp/report" ]; then
  sort -u "$tmp/report" | c++filt
  echo "check-layers: $(sort -u "$tmp/report" | wc -l) upward references" >&2
  exit 1
fi
echo "check-layers: ${layers[*]}: no upward references"
