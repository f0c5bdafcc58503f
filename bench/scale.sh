#!/usr/bin/env bash
# Runs channel-host on generated scenes of growing size and prints, per
# size, frames per second and the split of a frame between channel
# evaluation and the world step, with the step cut into ODE's quick step and
# collision pass (timed by the preloaded ode_step_timer library).
#
#   bench/scale.sh [BUILD_DIR] [BODIES...]     (defaults: build/default 500 5000 10000 50000)
#
# Each body has one command and one info value channel, so the channel
# counts are twice the body counts: 1k, 10k, 20k and 100k by default.
# Environment: LAYOUT=ground|free (default ground, see bench/make_scene.py),
# COMMAND and OPERATION (channel numbers, default 0 and 4), FRAME_BUDGET
# (bodies x frames per run, default 500000; at least 10 frames), PLUGINS (a
# plug-in folder other than the build's, to compare two builds of them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(500 5000 10000 50000)
layout=${LAYOUT:-ground}
budget=${FRAME_BUDGET:-500000}

cmake --build "$build" --target channel-host ode_step_timer ode_command ode_info_value >/dev/null
host="$build/bin/channel-host"
timer="$build/bin/libode_step_timer.so"
work=$(mktemp -d /tmp/scale.XXXXXX)
trap 'rm -rf "$work"' EXIT

printf "layout %s, command %s, operation %s\n" "$layout" "${COMMAND:-0}" "${OPERATION:-4}"
printf "%8s %9s %6s %9s %11s %11s %11s %11s %12s %9s\n" bodies channels frames "frames/s" \
  "channels ms" "step ms" "quick ms" "collide ms" "ns/channel" "ch/quick"
for bodies in "${sizes[@]}"; do
  frames=$((budget / bodies))
  [ "$frames" -ge 10 ] || frames=10
  scene="$work/scene-$bodies.json"
  python3 bench/make_scene.py --bodies "$bodies" --frames "$frames" --layout "$layout" \
    --command "${COMMAND:-0}" --operation "${OPERATION:-4}" >"$scene"
  LD_PRELOAD="$timer" "$host" run "$scene" --no-csv --no-view ${PLUGINS:+--plugins "$PLUGINS"} >"$work/out" 2>"$work/err"
  # "N frames, ... M channels: T s, F frames/s" and
  # "  channel evaluation A s (..%), world step B s (..%), output C s (..%)"
  summary=$(grep -E '^[0-9]+ frames, ' "$work/out")
  split=$(grep -E '^  channel evaluation ' "$work/out")
  channels=$(sed -E 's/.* ([0-9]+) channels:.*/\1/' <<<"$summary")
  wall=$(sed -E 's/.*channels: ([0-9.]+) s,.*/\1/' <<<"$summary")
  evaluation=$(sed -E 's/^  channel evaluation ([0-9.]+) s.*/\1/' <<<"$split")
  step=$(sed -E 's/.*world step ([0-9.]+) s.*/\1/' <<<"$split")
  quick=$(awk '/dWorldQuickStep/ {print $5}' "$work/err")
  collide=$(awk '/dSpaceCollide/ {print $5}' "$work/err")
  awk -v b="$bodies" -v c="$channels" -v f="$frames" -v w="$wall" -v e="$evaluation" -v s="$step" \
    -v q="$quick" -v k="$collide" 'BEGIN {
      printf "%8d %9d %6d %9.2f %11.3f %11.3f %11.3f %11.3f %12.1f %8.1f%%\n", b, c, f, f / w,
        1e3 * e / f, 1e3 * s / f, 1e3 * q / f, 1e3 * k / f, 1e9 * e / (f * c), 100 * e / q
    }'
done
