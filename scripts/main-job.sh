#!/usr/bin/env bash
# Builds the plug-ins and the host program, lists the plug-ins and runs the
# sample scene: a thruster pushing a crate at an off-centre point. The CSV
# and the plot go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
mkdir -p out
build/default/bin/channel-host plugins
build/default/bin/channel-host run scenes/thruster.json --csv out/thruster.csv --plot out/thruster.svg "$@"
