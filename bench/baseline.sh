#!/usr/bin/env bash
# channel-host beside a plain libode program (bench/plain_ode.cpp) doing the
# same world, pushes and speed reads: frame time ratios and the split of a
# frame, and load time and peak memory.
#
#   bench/baseline.sh [BUILD_DIR]        frames at 1k, 10k and 100k bodies
#   bench/baseline.sh load [BUILD_DIR]   load time and peak memory at 10k, 100k and 1M
#   bench/baseline.sh csv [BUILD_DIR]    what the CSV and the plot add to a frame at 10k
#                                        (BEFORE=DIR: another build beside it, interleaved)
#
# Frames: boxes resting on the ground under a 0.5 N push (make_scene.py's
# ground layout), one command and one info value channel per body. Each
# round runs, per size, channel-host with the channels, the plain program
# and channel-host on the same bodies without channels, one after the other,
# all pinned to one core (CORE, default 11); ROUNDS rounds (default 5), and
# the medians of each column are printed. channel-host runs with no CSV, plot
# or page, under the preloaded ode_step_timer for its quick step, collision
# pass and contact removal; "check" is the rest of its world step (the
# service's body check, the contact report). Before timing, one run of each with the speeds
# written out checks that both end on bit-identical speeds (the last CSV row
# against plain_ode --speeds); a difference stops the script.
# Environment: SIZES (default "1000 10000 100000"), ROUNDS, CORE, LAYOUT
# (ground or free: in the air, gravity off, no contacts; default ground),
# FRAME_BUDGET (bodies x frames per run, default 1000000; at least 5 frames).
#
# "load": channel-host run --frames 0 on the free layout with channels and
# without, and plain_ode --frames 0 on the same bodies, each once (ROUNDS
# for more, medians): seconds and peak resident memory from /usr/bin/time,
# and the peak above the plain program's per body.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=frames
if [ "${1:-}" = load ] || [ "${1:-}" = csv ]; then
  mode=$1
  shift
fi
build=${1:-build/default}
core=${CORE:-11}
# NO_BUILD=1 runs a copied build folder as it is.
[ -n "${NO_BUILD:-}" ] || cmake --build "$build" --target channel-host plain_ode ode_step_timer ode_command ode_info_value >/dev/null
host="$build/bin/channel-host"
plain="$build/bin/plain_ode"
timer="$build/bin/libode_step_timer.so"
work=$(mktemp -d /tmp/baseline.XXXXXX)
trap 'rm -rf "$work"' EXIT
pin() { taskset -c "$core" "$@"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ "$mode" = load ]; then
  rounds=${ROUNDS:-1}
  measure() {  # label, command...: "seconds KiB" into $work/$label.N
    local label=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { echo "$label: exit $?: $(head -c 300 "$work/err")" >&2; exit 1; }
    cat "$work/time" >>"$work/$label"
  }
  printf "%9s %9s %9s %9s %10s %10s %10s %12s %12s\n" bodies "host s" "bare s" "plain s" "host MiB" "bare MiB" \
    "plain MiB" "host-plain" "bare-plain"
  printf "%9s %9s %9s %9s %10s %10s %10s %12s %12s\n" "" "" "" "" "" "" "" "B/body" "B/body"
  for bodies in ${SIZES:-10000 100000 1000000}; do
    python3 bench/make_scene.py --bodies "$bodies" --layout free --frames 0 >"$work/with.json"
    python3 bench/make_scene.py --bodies "$bodies" --layout free --frames 0 --no-channels >"$work/bare.json"
    rm -f "$work/host" "$work/bare" "$work/plain"
    for _ in $(seq "$rounds"); do
      measure host taskset -c "$core" "$host" run "$work/with.json" --frames 0 --no-csv --no-view
      measure bare taskset -c "$core" "$host" run "$work/bare.json" --frames 0 --no-csv --no-view
      measure plain taskset -c "$core" "$plain" --bodies "$bodies" --layout free --frames 0
    done
    for label in host bare plain; do
      read -r "${label}_s" <<<"$(cut -d' ' -f1 "$work/$label" | median)"
      read -r "${label}_kb" <<<"$(cut -d' ' -f2 "$work/$label" | median)"
    done
    awk -v n="$bodies" -v hs="$host_s" -v bs="$bare_s" -v ps="$plain_s" -v hk="$host_kb" -v bk="$bare_kb" \
      -v pk="$plain_kb" 'BEGIN {
        printf "%9d %9.2f %9.2f %9.2f %10.1f %10.1f %10.1f %12.0f %12.0f\n", n, hs, bs, ps, hk / 1024, bk / 1024,
          pk / 1024, (hk - pk) * 1024 / n, (bk - pk) * 1024 / n
      }'
  done
  exit 0
fi

if [ "$mode" = csv ]; then
  rounds=${ROUNDS:-5}
  frames=${FRAMES:-200}
  # BEFORE=DIR: another build's channel-host, run in turn with this one in
  # every round (each of its three runs just before this build's), a row each.
  builds=("$host")
  [ -z "${BEFORE:-}" ] || builds=("$BEFORE/bin/channel-host" "$host")
  frame_ms() {  # host, scene, options...: wall time and the summary's output time, ms per frame
    local program=$1 scene=$2
    shift 2
    pin "$program" run "$scene" "$@" >"$work/out" 2>"$work/err" ||
      { echo "exit $?: $(head -c 300 "$work/err")" >&2; exit 1; }
    # "N frames, ...: T s, F frames/s" and "  channel evaluation ..., output O s (P%)"
    awk '/^[0-9]+ frames, / { f = $1; s = $0; sub(/.*: /, "", s); w = s + 0 }
         /^  channel evaluation / { o = $0; sub(/.*output /, "", o); o = o + 0 }
         END { printf "%.4f %.4f\n", 1e3 * w / f, 1e3 * o / f }' "$work/out"
  }
  printf "%8s %7s %-6s %9s %9s %9s %9s %9s %10s\n" bodies frames build "none ms" "csv ms" "+plot ms" "csv" \
    "csv+plot" "csv output"
  for bodies in ${SIZES:-10000}; do
    python3 bench/make_scene.py --bodies "$bodies" --frames "$frames" --layout "${LAYOUT:-free}" >"$work/s.json"
    rm -f "$work"/none.* "$work"/csv.* "$work"/plot.*
    for _ in $(seq "$rounds"); do
      for kind in none csv plot; do
        case $kind in
          none) options=(--no-csv --no-view) ;;
          csv) options=(--csv "$work/s.csv" --no-plot --no-view) ;;
          plot) options=(--csv "$work/s.csv" --no-view) ;;
        esac
        for b in "${!builds[@]}"; do
          frame_ms "${builds[$b]}" "$work/s.json" "${options[@]}" >>"$work/$kind.$b"
        done
      done
    done
    for b in "${!builds[@]}"; do
      label=this
      [ "${#builds[@]}" -eq 1 ] || [ "$b" -eq 1 ] || label=before
      read -r n <<<"$(cut -d' ' -f1 "$work/none.$b" | median)"
      read -r c <<<"$(cut -d' ' -f1 "$work/csv.$b" | median)"
      read -r p <<<"$(cut -d' ' -f1 "$work/plot.$b" | median)"
      read -r o <<<"$(cut -d' ' -f2 "$work/csv.$b" | median)"
      awk -v b="$bodies" -v f="$frames" -v l="$label" -v n="$n" -v c="$c" -v p="$p" -v o="$o" 'BEGIN {
        printf "%8d %7d %-6s %9.3f %9.3f %9.3f %8.1f%% %8.1f%% %10.3f\n", b, f, l, n, c, p, 100 * (c - n) / n,
          100 * (p - n) / n, o
      }'
    done
  done
  printf "csv, csv+plot: what the outputs add to the frame without them; csv output: the summary's output time\n"
  printf "of the CSV runs, ms a frame (medians of %d rounds, core %s)\n" "$rounds" "$core"
  exit 0
fi

rounds=${ROUNDS:-5}
budget=${FRAME_BUDGET:-1000000}
sizes=(${SIZES:-1000 10000 100000})
layout=${LAYOUT:-ground}

# channel-host's timing lines, in ms per frame: frame, channels, world step,
# quick step, collision, contact removal (each the timer's mean per call: the
# load's overlap check is one more collision pass), and of each run the rest
# of the step (check) and of the frame (other).
host_frame() {  # scene
  LD_PRELOAD="$timer" pin "$host" run "$1" --no-csv --no-view >"$work/out" 2>"$work/err"
  awk '/^[0-9]+ frames, / { f = $1; s = $0; sub(/.*: /, "", s); w = s + 0 }
       /^  channel evaluation / { c = $3; st = $0; sub(/.*world step /, "", st); st = st + 0 }
       /dWorldQuickStep/ { q = $5 / $3 } /dSpaceCollide/ { k = $5 / $3 } /dJointGroupEmpty/ { e = $5 / $3 }
       END { printf "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", 1e3 * w / f, 1e3 * c / f, 1e3 * st / f, 1e3 * q,
             1e3 * k, 1e3 * e, 1e3 * (st / f - q - k - e), 1e3 * (w - c - st) / f }' \
    "$work/out" "$work/err"
}
plain_frame() {  # bodies frames: frame, forces and speeds, collide, quick, contacts removed in ms per frame
  pin "$plain" --bodies "$1" --frames "$2" --layout "$layout" |
    awk '/^frame / { printf "%s %s %s %s %s\n", $2, $7, $10, $14, $18 }'
}
check_speeds() {  # bodies frames scene
  "$host" run "$3" --csv "$work/check.csv" --no-plot --no-view >/dev/null 2>&1
  "$plain" --bodies "$1" --frames "$2" --layout "$layout" --speeds | tail -n "$1" >"$work/plain.txt"
  python3 - "$work/check.csv" "$work/plain.txt" <<'EOF'
import struct, sys
with open(sys.argv[1]) as f:
    header = f.readline().rstrip("\n").split(",")
    last = None
    for line in f:
        last = line
row = last.rstrip("\n").split(",")
host = [struct.pack("<f", float(row[i])) for i, name in enumerate(header) if name.startswith("info")]
plain = [struct.pack("<f", float(x)) for x in open(sys.argv[2]).read().split()]
differ = sum(a != b for a, b in zip(host, plain))
if len(host) != len(plain) or differ:
    sys.exit(f"speeds differ: {differ} of {len(host)} (plain program: {len(plain)})")
print(f"  {len(host)} final speeds bit-identical")
EOF
}

for bodies in "${sizes[@]}"; do
  frames=$((budget / bodies))
  [ "$frames" -ge 5 ] || frames=5
  python3 bench/make_scene.py --bodies "$bodies" --frames "$frames" --layout "$layout" >"$work/with-$bodies.json"
  python3 bench/make_scene.py --bodies "$bodies" --frames "$frames" --layout "$layout" --no-channels \
    >"$work/bare-$bodies.json"
  echo "$bodies bodies, $frames frames, $layout layout:"
  check_speeds "$bodies" "$frames" "$work/with-$bodies.json"
done
for round in $(seq "$rounds"); do
  for bodies in "${sizes[@]}"; do
    frames=$((budget / bodies))
    [ "$frames" -ge 5 ] || frames=5
    host_frame "$work/with-$bodies.json" >>"$work/host-$bodies"
    plain_frame "$bodies" "$frames" >>"$work/plain-$bodies"
    host_frame "$work/bare-$bodies.json" >>"$work/bare-$bodies"
  done
  echo "round $round of $rounds done" >&2
done

col() { cut -d' ' -f"$2" "$1" | median; }
printf "\nmedians of %d rounds, ms per frame (core %s)\n" "$rounds" "$core"
printf "%8s %9s %9s %9s %10s %10s | %8s %8s %8s %8s %8s %8s | %8s %8s %8s %8s\n" bodies host plain bare host/plain \
  host/bare channels check collide quick removal other bodies collide quick removal
for bodies in "${sizes[@]}"; do
  h=$(col "$work/host-$bodies" 1)
  p=$(col "$work/plain-$bodies" 1)
  b=$(col "$work/bare-$bodies" 1)
  # Ratios of each round's pair, then their median, beside the medians' own.
  hp=$(paste -d' ' "$work/host-$bodies" "$work/plain-$bodies" | awk '{ printf "%.4f\n", $1 / $9 }' | median)
  hb=$(paste -d' ' "$work/host-$bodies" "$work/bare-$bodies" | awk '{ printf "%.4f\n", $1 / $9 }' | median)
  ch=$(col "$work/host-$bodies" 2)
  st=$(col "$work/host-$bodies" 7)
  ot=$(col "$work/host-$bodies" 8)
  hq=$(col "$work/host-$bodies" 4)
  hk=$(col "$work/host-$bodies" 5)
  pb=$(col "$work/plain-$bodies" 2)
  pk=$(col "$work/plain-$bodies" 3)
  he=$(col "$work/host-$bodies" 6)
  pq=$(col "$work/plain-$bodies" 4)
  pe=$(col "$work/plain-$bodies" 5)
  awk -v n="$bodies" -v h="$h" -v p="$p" -v b="$b" -v hp="$hp" -v hb="$hb" -v ch="$ch" -v st="$st" -v hq="$hq" \
    -v hk="$hk" -v he="$he" -v ot="$ot" -v pb="$pb" -v pk="$pk" -v pq="$pq" -v pe="$pe" 'BEGIN {
      printf "%8d %9.3f %9.3f %9.3f %10.3f %10.3f | %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f | %8.3f %8.3f %8.3f %8.3f\n",
        n, h, p, b, hp, hb, ch, st, hk, hq, he, ot, pb, pk, pq, pe
    }'
done
printf "host: channel-host with channels; bare: channel-host without; plain: plain_ode. host/plain and\n"
printf "host/bare: median of each round's ratio. Split of host's frame, then plain's: channels (bodies: the\n"
printf "plain pushes and reads), check (world step - collide - quick - removal: the service's body check),\n"
printf "removal (dJointGroupEmpty), other (frame - channels - world step: the loop's own).\n"
