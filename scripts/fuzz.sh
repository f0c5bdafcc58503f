#!/usr/bin/env bash
# Builds the fuzz targets (fuzz preset: clang 14, libFuzzer, ASan and UBSan)
# and runs each for a bounded time on its seed corpus in fuzz/corpus/.
# Fails when a target finds a crash, a hang, a leak or a sanitizer report;
# the input that did it is left in build/fuzz/findings/ (see fuzz/README.md
# for turning it into a regression test).
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   SECONDS_PER_TARGET  default 60
#   TARGET              channel_file, saved_scene, scene_json (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(channel_file saved_scene scene_json)

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in "${targets[@]}"; do
  binary=build/fuzz/bin/fuzz_$target
  seeds=fuzz/corpus/$target
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "fuzz: unknown target '$target'" >&2
    exit 2
  fi
  # The saved scene target reads channel files first of all.
  dictionary=fuzz/$target.dict
  [ "$target" = saved_scene ] && dictionary=fuzz/channel_file.dict
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/$target-" -dict="$dictionary"
           # The targets' own messages (warnings about the scenes) would
           # bury libFuzzer's; sanitizer reports still come through.
           -close_fd_mask=2)
  # New inputs go to a scratch corpus; the committed seeds are only read.
  mkdir -p "$work/$target"
  log=$work/$target.log
  echo "== fuzz $target for ${seconds} s"
  if "$binary" "${options[@]}" "$work/$target" "$seeds" > "$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | tr '\n' ' '
    echo
  else
    echo "fuzz: $target FAILED; last lines of its log:"
    tail -n 80 "$log"
    ls -1 "$findings"/"$target"-* 2>/dev/null | sed 's/^/fuzz: finding: /'
    status=1
  fi
done
exit $status
