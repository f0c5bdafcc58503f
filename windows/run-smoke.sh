#!/usr/bin/env bash
# Runs the smoke host of a windows-msvc or windows-msvc-x86 build under
# wine (wine64 or wine32, by the program's architecture), headless, in a
# fresh wine prefix, laid out as a host installation: the program with the
# host's core library and the ODE DLL in one folder, the plug-ins and the
# float channel library in plugins/ beside it. The program is the one whose
# companions import ODE as ODE_DLL (smoke_host_<name>.exe, or smoke_host.exe
# for the build's own name). With float-first, another copy of the float
# channel library in float/ is loaded first, and the plug-ins must use it.
# With size-query, the host's core library is its size-query build
# (size-query-host/Corvane.dll), whose loader answers the size of the block
# at hand, and each plug-in must refuse a block of another size than its
# field's.
#
#   windows/run-smoke.sh [BUILD_DIR [ODE_DLL [float-first|size-query]]]   (default build/windows-msvc, ode_double.dll)
#   SMOKE_TIMEOUT=seconds                (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
ode_dll=${2:-ode_double.dll}
mode=${3:-}
program=smoke_host_${ode_dll%.dll}.exe
[ -f "$build/bin/$program" ] || program=smoke_host.exe
. windows/wine-host.sh
wine_host "$build" "$program" "$ode_dll"
arguments=(plugins)
if [ "$mode" == float-first ]; then
  mkdir -p "$install/float"
  cp "$build/stand-ins/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll" "$install/float/"
  arguments+=('float\5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll')
elif [ "$mode" == size-query ]; then
  cp "$build/size-query-host/Corvane.dll" "$install/"
  arguments+=(size-query)
fi

status=0
(cd "$install" && timeout "$timeout" "$wine" "$program" "${arguments[@]}") >"$scratch/output.txt" 2>"$scratch/errors.txt" || status=$?
tr -d '\r' <"$scratch/output.txt"
if [ "$status" -ne 0 ]; then
  tr -d '\r' <"$scratch/errors.txt" >&2
  echo "smoke host failed (exit status $status)" >&2
fi
timeout 30 /usr/bin/wineserver -k 2>/dev/null || true
exit "$status"
