#!/usr/bin/env bash
# Runs channel-host on generated scenes of growing size and prints, per
# size, frames per second and the split of a frame between channel
# evaluation and the world step, with the step cut into ODE's quick step and
# collision pass (timed by the preloaded ode_step_timer library).
#
#   bench/scale.sh [BUILD_DIR] [BODIES...]     (defaults: build/default 500 5000 10000 50000)
#   bench/scale.sh load [BUILD_DIR]            load times and the reader's peak memory
#   bench/scale.sh ratio [BUILD_DIR] [BODIES]  frame time with and without channels (default 10000)
#
# "load": channel-host run with no frames on scenes of 10,000, 100,000 and
# 1,000,000 bodies (free layout, two channels each) and on operand chains of
# 40,000 and 1,000,000 channels in both orders (bench/make_scene.py --chain),
# each time and peak memory from /usr/bin/time; then the reader alone
# (scene_read_probe) on the body scenes, its peak beside the file's size.
# "ratio": the free layout with a zero push, so that the bodies move exactly
# as without channels, run with channels and without in turn, five times
# each (RUNS), interleaved; prints each run's frame time and the median
# ratio. Frame times on this machine vary with its load; the ratio of
# neighbouring runs varies far less.
#
# Each body has one command and one info value channel, so the channel
# counts are twice the body counts: 1k, 10k, 20k and 100k by default.
# Environment: LAYOUT=ground|free (default ground, see bench/make_scene.py),
# COMMAND and OPERATION (channel numbers, default 0 and 4), FRAME_BUDGET
# (bodies x frames per run, default 500000; at least 10 frames), PLUGINS (a
# plug-in folder other than the build's, to compare two builds of them).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = load ]; then
  build=${2:-build/default}
  cmake --build "$build" --target channel-host scene_read_probe ode_command ode_info_value >/dev/null
  host="$build/bin/channel-host"
  work=$(mktemp -d /tmp/scale.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  run() {  # name, scene: seconds and peak KiB of a load with no frames
    /usr/bin/time -f "%e %M" -o "$work/time" "$host" run "$2" --frames 0 --no-csv --no-view >/dev/null 2>"$work/err" ||
      { echo "$1: exit $?: $(head -c 300 "$work/err")"; return; }
    read -r seconds kb <"$work/time"
    printf "%-28s %10d %9.2f %10d\n" "$1" "$(stat -c %s "$2")" "$seconds" "$((kb / 1024))"
  }
  printf "%-28s %10s %9s %10s\n" scene bytes "load s" "peak MiB"
  for bodies in 10000 100000 1000000; do
    python3 bench/make_scene.py --bodies "$bodies" --layout free --frames 0 >"$work/b$bodies.json"
    run "$bodies bodies" "$work/b$bodies.json"
  done
  for length in 40000 1000000; do
    for order in leaf root; do
      python3 bench/make_scene.py --chain "$length" --order "$order" --frames 0 >"$work/chain.json"
      run "chain of $length, $order first" "$work/chain.json"
    done
  done
  printf "\nthe reader alone (scene_read_probe):\n%-28s %10s %9s %10s %7s\n" scene bytes "read s" "own MiB" "x file"
  for bodies in 10000 100000 1000000; do
    scene="$work/b$bodies.json"
    /usr/bin/time -f "%e" -o "$work/time" "$build/bin/scene_read_probe" "$scene" >"$work/out"
    before=$(sed -nE 's/.*before reading ([0-9]+) KiB.*/\1/p' "$work/out")
    peak=$(sed -nE 's/.*peak ([0-9]+) KiB.*/\1/p' "$work/out")
    awk -v n="$bodies bodies" -v b="$(stat -c %s "$scene")" -v s="$(cat "$work/time")" -v k="$((peak - before))" \
      'BEGIN { printf "%-28s %10d %9.2f %10.1f %7.2f\n", n, b, s, k / 1024, k * 1024 / b }'
  done
  exit 0
fi

if [ "${1:-}" = ratio ]; then
  build=${2:-build/default}
  bodies=${3:-10000}
  runs=${RUNS:-5}
  frames=${FRAMES:-100}
  cmake --build "$build" --target channel-host ode_command ode_info_value >/dev/null
  host="$build/bin/channel-host"
  work=$(mktemp -d /tmp/scale.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  python3 bench/make_scene.py --bodies "$bodies" --layout free --push 0 --frames "$frames" >"$work/with.json"
  python3 bench/make_scene.py --bodies "$bodies" --layout free --push 0 --frames "$frames" --no-channels \
    >"$work/without.json"
  frame_ms() {  # wall time and channel evaluation per frame, from the timing lines
    "$host" run "$1" --no-csv --no-view >"$work/out" 2>/dev/null
    awk '/^[0-9]+ frames, / { f = $1; sub(/.*: /, ""); w = $1 }
         /^  channel evaluation / { c = $3 }
         END { printf "%.3f %.3f", 1e3 * w / f, 1e3 * c / f }' "$work/out"
  }
  printf "%d bodies, %d frames, free boxes, zero push\n%4s %12s %12s %15s %7s\n" "$bodies" "$frames" run "with ms" \
    "channels ms" "without ms" ratio
  ratios=()
  for i in $(seq "$runs"); do
    read -r with channels <<<"$(frame_ms "$work/with.json")"
    read -r without _ <<<"$(frame_ms "$work/without.json")"
    ratio=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f", a / b }')
    ratios+=("$ratio")
    printf "%4d %12s %12s %15s %7s\n" "$i" "$with" "$channels" "$without" "$ratio"
  done
  printf "median ratio %s\n" "$(printf "%s\n" "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')"
  exit 0
fi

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
