#!/usr/bin/env bash
# Compares the ABI of the built plug-ins, the float channel library and the
# host library with the baselines committed in abi/ (abidw, then abidiff),
# and fails on an incompatible change: a removed or changed exported
# function, a changed class layout or virtual table.
#
# Usage: scripts/abi-check.sh [--refresh] [BUILD_DIR]
#   BUILD_DIR  a build of the default preset (RelWithDebInfo: abidiff sees
#              class layouts and virtual tables only with -g); default
#              build/default, which scripts/test.sh leaves behind.
#   --refresh  rewrites the baselines from BUILD_DIR instead. Do it only for a
#              deliberate ABI change, and commit abi/ with the change that
#              caused it, saying why in the commit message.
#
# A compatible change (an added function, say) is reported and passes; the
# baseline keeps the old ABI until it is refreshed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

refresh=0
if [ "${1:-}" = "--refresh" ]; then
  refresh=1
  shift
fi
build=${1:-build/default}

# Baseline file name, then library path within the build.
libraries=(
  "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18 plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.so"
  "3F8E2B61-C947-4A05-B6D3-81E4F2A07C95 plugins/3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.so"
  "5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158 stand-ins/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.so"
  "libCorvane stand-ins/libCorvane.so"
)
suppressions=abi/host-side.suppr

# The ABI as XML, free of what differs between two builds of the same code:
# no locations, no build or source folder (abidw keeps each translation
# unit's source path, which is made relative here), type ids by hash.
describe() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-undefined-syms --type-id-style hash \
        --suppressions "$suppressions" "$1" | sed "s|path='$root/|path='|g"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for entry in "${libraries[@]}"; do
  read -r name library <<< "$entry"
  path="$build/$library"
  if [ ! -f "$path" ]; then
    echo "abi-check: $path is missing; build the default preset first" >&2
    exit 2
  fi
  # Read the whole table first: with pipefail, a grep -q that stops at the
  # first match can leave readelf writing into a closed pipe.
  sections=$(readelf -S "$path")
  if [[ $sections != *.debug_info* ]]; then
    echo "abi-check: $path has no debug information; abidiff would miss layout changes" >&2
    exit 2
  fi
  baseline="abi/$name.abi"
  if [ "$refresh" -eq 1 ]; then
    describe "$path" > "$baseline"
    echo "abi-check: wrote $baseline"
    continue
  fi
  if [ ! -f "$baseline" ]; then
    echo "abi-check: $baseline is missing (scripts/abi-check.sh --refresh writes it)" >&2
    status=1
    continue
  fi
  describe "$path" > "$work/$name.abi"
  set +e
  abidiff --suppressions "$suppressions" --no-show-locs "$baseline" "$work/$name.abi" > "$work/$name.diff" 2>&1
  result=$?
  set -e
  # abidiff's status bits: 1 error, 2 usage error, 4 change, 8 incompatible change.
  if (( result & 11 )); then
    echo "abi-check: $name: INCOMPATIBLE ABI change against $baseline:"
    cat "$work/$name.diff"
    status=1
  elif (( result & 4 )); then
    echo "abi-check: $name: compatible ABI change (the baseline stays until refreshed):"
    cat "$work/$name.diff"
  else
    echo "abi-check: $name: unchanged"
  fi
done
exit $status
