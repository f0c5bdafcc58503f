#!/usr/bin/env bash
# Runs the ODE lookup host of a windows-msvc build under wine with the debug
# output traced (WINEDEBUG=+debugstr), once per case below. Each time both
# plug-ins must load, commands 0 to 7 must leave a body untouched, and the
# calls must reach the expected stand-in ODE or none:
#   no ODE at all                        none; "no double-precision ODE" once
#   a single-precision ODE               none; the same line once
#   two double-precision ODEs, the second under the preferred name
#                                        the preferred one
#   two double-precision ODEs under other names
#                                        the first loaded
#   no float channel library anywhere    none; the info value InitDLL
#                                        answers null, "cannot find" once
#
#   windows/run-ode-lookup.sh [BUILD_DIR [PREFERRED_ODE_DLL]]   (default build/windows-msvc, ode_double.dll)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
preferred=${2:-ode_double.dll}
. windows/wine-host.sh
wine_host "$build" ode_lookup_host.exe single_precision_ode.dll
for name in early_ode.dll late_ode.dll "$preferred"; do cp "$build/bin/double_precision_ode.dll" "$install/$name"; done

failed=0
no_ode='no double-precision ODE is loaded'
no_float='cannot find 5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll'
said() { # what, pattern, times
  local times
  times=$(grep -c "$2" "$scratch/errors.txt" || true)
  if [ "$times" -eq "$3" ]; then echo "ok   ($1) the debug output says \"$2\" $3 times"; else
    echo "FAIL ($1) the debug output says \"$2\" $times times, not $3" >&2
    failed=1
  fi
}
run() { # what, expected, DLL...
  local what=$1 status=0
  shift
  (cd "$install" && WINEDEBUG=+debugstr timeout "$timeout" "$wine" ode_lookup_host.exe plugins "$@") \
    >"$scratch/output.txt" 2>"$scratch/errors.txt" || status=$?
  tr -d '\r' <"$scratch/output.txt"
  if [ "$status" -ne 0 ]; then
    echo "FAIL ($what) the ODE lookup host failed (exit status $status)" >&2
    failed=1
  fi
}

run "no ODE at all" none
said "no ODE at all" "$no_ode" 1
run "single precision" none single_precision_ode.dll
said "single precision" "$no_ode" 1
run "preferred name" "$preferred" early_ode.dll "$preferred"
said "preferred name" "$no_ode" 0
run "load order" early_ode.dll early_ode.dll late_ode.dll
said "load order" "$no_ode" 0
rm "$install/plugins/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll"
run "no float channel library" none
said "no float channel library" "$no_float" 1
said "no float channel library" "$no_ode" 1
timeout 30 /usr/bin/wineserver -k 2>/dev/null || true
exit "$failed"
