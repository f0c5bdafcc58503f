#!/usr/bin/env bash
# Checks what ODE_CHANNELS_WINDOWS_ODE_DLL does to the command library now
# that it imports nothing from ODE: configures a second windows-msvc build
# beside BUILD_DIR with another name, builds the command library alone, and
# checks that it still imports no ODE and carries that name as the first
# one it tries (the lookup itself runs in the smoke host, run-smoke.sh).
#
#   windows/check-ode-dll-setting.sh [BUILD_DIR]   (default build/windows-msvc)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
other=${build}/ode-dll-setting
name=host_ode_double.dll
. windows/pe-imports.sh

cmake -S . -B "$other" --toolchain "$PWD/cmake/windows-msvc-toolchain.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DODE_CHANNELS_WERROR=ON -DODE_CHANNELS_WINDOWS_ODE_DLL="$name" >"$other.log" 2>&1 ||
  { cat "$other.log" >&2; exit 1; }
cmake --build "$other" --target ode_command -j "${CHECK_JOBS:-2}" >>"$other.log" 2>&1 || { tail -30 "$other.log" >&2; exit 1; }

dll=$other/plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll
actual=$(ode_imports "$dll")
if [ -n "$actual" ]; then
  echo "FAIL with ODE_CHANNELS_WINDOWS_ODE_DLL=$name the command DLL imports" $actual >&2
  exit 1
fi
if ! LC_ALL=C grep -qaF "$name" "$dll"; then
  echo "FAIL with ODE_CHANNELS_WINDOWS_ODE_DLL=$name the command DLL does not carry the name it tries first" >&2
  exit 1
fi
echo "ok   with ODE_CHANNELS_WINDOWS_ODE_DLL=$name the command DLL imports no ODE and tries $name first"
