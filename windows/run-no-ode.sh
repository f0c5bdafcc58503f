#!/usr/bin/env bash
# Runs the no-ODE host of a windows-msvc build under wine with the debug
# output traced (WINEDEBUG=+debugstr), twice: with no ODE in the process at
# all, and with a single-precision-like DLL exporting ODE's names loaded
# first; then once more without the float channel library anywhere. Each
# time both plug-ins must load, commands 0 to 7 must leave a body untouched,
# and the command plug-in's "no double-precision ODE" line must appear
# exactly once; in the last run the info value plug-in's InitDLL must
# answer null, and its "cannot find" line appear once.
#
#   windows/run-no-ode.sh [BUILD_DIR]   (default build/windows-msvc)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
. windows/wine-host.sh
wine_host "$build" no_ode_host.exe single_precision_ode.dll
failed=0
said_once() { # what, pattern
  local said
  said=$(grep -c "$2" "$scratch/errors.txt" || true)
  if [ "$said" -eq 1 ]; then echo "ok   ($1) the debug output says \"$2\" once"; else
    echo "FAIL ($1) the debug output says \"$2\" $said times" >&2
    grep debugstr "$scratch/errors.txt" | head -5 >&2 || true
    failed=1
  fi
}
for mode in "" single_precision_ode.dll no-float-library; do
  [ "$mode" != no-float-library ] || rm "$install/plugins/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll"
  status=0
  (cd "$install" && WINEDEBUG=+debugstr timeout "$timeout" "$wine" no_ode_host.exe plugins $mode) \
    >"$scratch/output.txt" 2>"$scratch/errors.txt" || status=$?
  tr -d '\r' <"$scratch/output.txt"
  what=${mode:-no ODE at all}
  if [ "$status" -ne 0 ]; then
    echo "FAIL ($what) the no-ODE host failed (exit status $status)" >&2
    failed=1
  fi
  said_once "$what" 'no double-precision ODE is loaded'
  [ "$mode" != no-float-library ] || said_once "$what" 'cannot find 5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll'
done
timeout 30 /usr/bin/wineserver -k 2>/dev/null || true
exit "$failed"
