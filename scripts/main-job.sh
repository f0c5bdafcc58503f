#!/usr/bin/env bash
# Builds the host program and what it opens (the plug-ins and the stand-ins;
# not the tests or the benchmarks), lists the plug-ins and runs the sample
# scene: three craft pushed by thrusters. The build shows as one
# progress line (its full log goes to out/build.log); the CSV, the plot and
# the replay page go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p out
log=out/build.log
scripts/setup.sh
: >"$log"
(cmake --preset default && cmake --build --preset default --target channel-host -j "$(nproc)") >>"$log" 2>&1 &
build=$!
# The build's own percentage, redrawn in place on a terminal, once
# otherwise.
if [ -t 1 ]; then
  while kill -0 "$build" 2>/dev/null; do
    percent=$(grep -o '^\[ *[0-9]*%\]' "$log" | tail -n 1 | tr -dc '0-9' || true)
    printf '\rbuilding: %3s%% (log: %s)' "${percent:-0}" "$log"
    sleep 0.5
  done
fi
if wait "$build"; then
  printf '\rbuilding: done (log: %s)\n' "$log"
else
  printf '\rbuilding: failed; the end of %s:\n' "$log"
  tail -n 30 "$log"
  exit 1
fi
build/default/bin/channel-host plugins
build/default/bin/channel-host run scenes/thruster.json --csv out/thruster.csv --plot out/thruster.svg \
  --view out/thruster.html "$@"
echo "The replay: open out/thruster.html in a browser (it needs no network)."
