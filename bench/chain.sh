#!/usr/bin/env bash
# channel-host over chains of control channels that read one another (the
# large-scene tests' ControlChainScene), listed leaf first and root first:
# whole-run seconds and peak memory at each length, the best of ROUNDS
# (default 3), and each order's ratio of the longest to the shortest.
#
#   bench/chain.sh [BUILD_DIR]
#
# Environment: LENGTHS (default "100000 1000000"), FRAMES (default 10),
# ROUNDS, CORE (the core every run is pinned to, default 11). Runs write no
# CSV, plot or page. Rounds go through every length and order in turn, so
# that a change of the machine's load touches them alike.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
core=${CORE:-11}
rounds=${ROUNDS:-3}
frames=${FRAMES:-10}
lengths=${LENGTHS:-100000 1000000}
[ -n "${NO_BUILD:-}" ] || cmake --build "$build" --target channel-host chain_scene ode_info_value ode_command >/dev/null
work=$(mktemp -d /tmp/chain.XXXXXX)
trap 'rm -rf "$work"' EXIT
for n in $lengths; do
  for order in leaf root; do "$build/bin/chain_scene" "$n" "$order" "$frames" >"$work/$n.$order.json"; done
done
for _ in $(seq "$rounds"); do
  for n in $lengths; do
    for order in leaf root; do
      # Wall time to the microsecond (time's own %e is in hundredths, half
      # a point of the ratio at 10^5); the peak from time.
      start=$EPOCHREALTIME
      /usr/bin/time -f "%M" -o "$work/time" taskset -c "$core" "$build/bin/channel-host" run \
        "$work/$n.$order.json" --no-csv --no-view >/dev/null 2>"$work/err" ||
        { echo "$n $order: exit $?: $(head -c 300 "$work/err")" >&2; exit 1; }
      end=$EPOCHREALTIME
      echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') $(cat "$work/time")" >>"$work/$n.$order"
    done
  done
done
printf "%9s %6s %9s %9s\n" length order "best s" "peak MiB"
for order in leaf root; do
  first=
  for n in $lengths; do
    best=$(sort -n "$work/$n.$order" | head -1)
    read -r s kb <<<"$best"
    printf "%9d %6s %9.3f %9.1f\n" "$n" "$order" "$s" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
    [ -n "$first" ] || first=$s
    last=$s
  done
  awk -v a="$first" -v b="$last" -v o="$order" 'BEGIN { printf "%s first: longest / shortest %.2f\n", o, b / a }'
done
