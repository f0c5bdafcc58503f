#!/usr/bin/env bash
# Builds the two plug-ins alone against an installed host SDK, as a user of
# the real host's SDK would, and runs the minimal-host test on what that
# build made. The SDK here is the stand-ins', installed from BUILD_DIR
# (default build/default, which must be built) into a scratch prefix; the
# plug-ins are configured from a separate folder without the stand-ins.
# Usage: scripts/sdk-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --component sdk --prefix "$scratch/sdk" >/dev/null
cmake -S . -B "$scratch/plugins" -DODE_CHANNELS_SDK_DIR="$scratch/sdk" -DODE_CHANNELS_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$scratch/plugins" -j "$(nproc)" >/dev/null
ls "$scratch/plugins/plugins"
ODE_CHANNELS_PLUGIN_DIR="$scratch/plugins/plugins" "$build/tests/stand-ins/minimal_host/minimal_host_test" --gtest_brief=1
echo "sdk-check: the plug-ins built against the installed SDK pass the minimal-host test"
