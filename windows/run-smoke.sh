#!/usr/bin/env bash
# Runs the smoke host of a windows-msvc or windows-msvc-x86 build under
# wine (wine64 or wine32, by the program's architecture), headless, in a
# fresh wine prefix, laid out as a host installation: the program with the
# host's core library and the ODE DLL in one folder, the plug-ins and the
# float channel library in plugins/ beside it. It runs twice: over the
# stand-in Corvane.dll, then over its size-query build.
#
#   windows/run-smoke.sh [BUILD_DIR [ODE_DLL]]   (default build/windows-msvc, ode_double.dll)
#   SMOKE_TIMEOUT=seconds                (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
ode_dll=${2:-ode_double.dll}
# The program's architecture picks wine's loader: wine64 for x64, wine
# (wine32) in a 32-bit prefix for x86.
case "$(x86_64-w64-mingw32-objdump -f "$build/bin/smoke_host.exe" | sed -n 's/.*file format //p')" in
  pei-x86-64) wine=/usr/lib/wine/wine64 wine_arch=win64 ;;
  pei-i386) wine=/usr/lib/wine/wine wine_arch=win32 ;;
  *) echo "$build/bin/smoke_host.exe is neither an x64 nor an x86 program" >&2; exit 1 ;;
esac
[ -x "$wine" ] || { echo "$(basename "$wine") not found at $wine: run scripts/setup-windows.sh" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
install=$scratch/host
mkdir -p "$install/plugins"
cp "$build/bin/smoke_host.exe" "$build/bin/$ode_dll" "$build/stand-ins/Corvane.dll" "$install/"
cp "$build/plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll" \
   "$build/plugins/3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.dll" \
   "$build/stand-ins/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll" "$install/plugins/"

export WINEPREFIX=$scratch/prefix WINEARCH=$wine_arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
timeout="${SMOKE_TIMEOUT:-120}"
timeout "$timeout" "$wine" wineboot -i >/dev/null 2>&1
status=0
run() { # INSTALL_FOLDER [size-query]
  local run_status=0
  (cd "$1" && timeout "$timeout" "$wine" smoke_host.exe 'plugins' ${2:-}) >"$scratch/output.txt" 2>"$scratch/errors.txt" \
    || run_status=$?
  tr -d '\r' <"$scratch/output.txt"
  if [ "$run_status" -ne 0 ]; then
    tr -d '\r' <"$scratch/errors.txt" >&2
    echo "smoke host failed${2:+ ($2)} (exit status $run_status)" >&2
    status=$run_status
  fi
}
run "$install"
# Again over the host core's size-query build, a host whose loader answers
# the size of the block at hand.
cp -r "$install" "$scratch/size-query"
cp "$build/size-query-host/Corvane.dll" "$scratch/size-query/"
echo "With the size-query build of Corvane.dll:"
run "$scratch/size-query" size-query
timeout 30 /usr/bin/wineserver -k 2>/dev/null || true
exit "$status"
