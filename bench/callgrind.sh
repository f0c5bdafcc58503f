#!/usr/bin/env bash
# Counts instructions per evaluation of every measured path, through the
# channel and directly, under callgrind, and prints them with their ratio.
#
#   bench/callgrind.sh [BUILD_DIR] [EVALUATIONS]    (defaults: build/default 20000)
#
# Only the measured functions are counted (--toggle-collect): the channels'
# CallChannel and GetFloat, the direct paths (namespace direct), the lookup
# probes (namespace probe) and the bare reference GetFloat, each inclusive of
# everything it calls. Loop overhead, render-count advances and force resets
# stay outside. The driver dumps the counts after each path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
count=${2:-20000}
target_ratio=1.3

command -v valgrind >/dev/null || { echo "valgrind is missing: apt-get install valgrind" >&2; exit 1; }
cmake --build "$build" --target callgrind_driver ode_command ode_info_value >/dev/null
driver="$build/bin/callgrind_driver"

out=$(mktemp -d /tmp/callgrind.XXXXXX)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" --collect-atstart=no \
  --toggle-collect='Tev_ODE_Action::CallChannel*' \
  --toggle-collect='Tev_ODE_InfoValue::GetFloat*' \
  --toggle-collect='direct::*' \
  --toggle-collect='probe::*' \
  --toggle-collect='bench::BareFloat::GetFloat*' \
  "$driver" "$count" >"$out/driver.log" 2>"$out/valgrind.log" || {
  cat "$out/valgrind.log" >&2
  exit 1
}

# Each dump holds one path's counts: its label in the trigger line, its
# instructions in the summary line.
for ((k = 1; ; k++)); do
  dump="$out/cg.out.$k"
  [ -f "$dump" ] || break
  label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$dump")
  [ -n "$label" ] && echo "$label ${ir:-0}"
done | awk -v n="$count" -v target="$target_ratio" '
  {
    split($1, part, "/")
    path = part[1] "/" part[2]; side = part[3]
    ir[path, side] = $2 / n
    if (!(path in seen)) { seen[path] = 1; order[++paths] = path }
  }
  END {
    printf "Instructions per evaluation (%d evaluations per path, target: channel <= %.1f x direct)\n", n, target
    printf "%-42s %9s %9s %7s %8s  %s\n", "path", "channel", "direct", "ratio", "diff", "target"
    for (i = 1; i <= paths; i++) {
      p = order[i]
      if ((p, "channel") in ir) {
        c = ir[p, "channel"]
        if ((p, "direct") in ir) { d = ir[p, "direct"]; verdict = (c <= target * d) ? "met" : "OVER" }
        else { d = ir[p, "bare_virtual"]; verdict = "bare virtual call" }
        printf "%-42s %9.1f %9.1f %7.3f %+8.1f  %s\n", p, c, d, c / d, c - d, verdict
      }
    }
    printf "\nThe host'"'"'s lookup, wanted child last (host vs. a flat list of the same children)\n"
    printf "%-42s %9s %9s %7s %8s\n", "children", "host", "flat", "ratio", "diff"
    for (i = 1; i <= paths; i++) {
      p = order[i]
      if ((p, "host") in ir) {
        h = ir[p, "host"]; f = ir[p, "flat_list"]
        printf "%-42s %9.1f %9.1f %7.3f %+8.1f\n", p, h, f, h / f, h - f
      }
    }
  }'
