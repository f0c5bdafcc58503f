#!/usr/bin/env bash
# Checks that ODE_CHANNELS_WINDOWS_ODE_DLL decides which DLL the command
# library imports ODE from: configures a second windows-msvc build beside
# BUILD_DIR with another name, builds the command library alone and reads
# its import table (the default name is checked on BUILD_DIR itself by
# check-release.sh and check-exports.sh).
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

actual=$(ode_imports "$other/plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll")
expected=$(ode_body_functions | sed "s/^/$name /")
if [ "$actual" == "$expected" ]; then
  echo "ok   with ODE_CHANNELS_WINDOWS_ODE_DLL=$name the command DLL imports" $actual
else
  echo "FAIL with ODE_CHANNELS_WINDOWS_ODE_DLL=$name the command DLL imports" $actual "expected" $expected >&2
  exit 1
fi
