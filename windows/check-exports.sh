#!/usr/bin/env bash
# Pins what the Windows DLLs of a windows-msvc build show the loader, read
# from their export, import and delay-load import tables with llvm-readobj
# (not by loading them: wine fills a missing import with a stub and loads
# anyway). Each DLL named in windows/exports/ must show exactly the lines of
# its file there:
#   export NAME               an exported symbol (MSVC-decorated)
#   import DLL NAME           a function imported at load time
#   delay-import DLL NAME     a function imported on first use
#   import DLL                a C runtime DLL (stand-ins only), whose
#                             functions are not pinned
# Prints every missing and every unexpected line; fails on any.
#
#   windows/check-exports.sh [BUILD_DIR]   (default build/windows-msvc)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
readobj=$(command -v llvm-readobj-14 || command -v llvm-readobj)

listing() {
  { "$readobj" --coff-exports "$1"; "$readobj" --coff-imports "$1"; } | awk '
    /^Export \{/ { block = "export"; next }
    /^Import \{/ { block = "import"; next }
    /^DelayImport \{/ { block = "delay-import"; next }
    /^\}/ { block = ""; next }
    block == "export" && /^  Name: [^ ]/ { print "export " $2; next }
    block != "" && block != "export" && /^  Name: / {
      dll = $2; runtime = (dll ~ /^(ucrtbase|vcruntime140)\.dll$/); if (runtime) print block " " dll; next }
    block != "" && block != "export" && !runtime && /^ +Symbol: / { print block " " dll " " $2 }
  ' | LC_ALL=C sort -u
}

failed=0
for expected in windows/exports/*.txt; do
  name=$(basename "$expected" .txt)
  dll=""
  for folder in "$build/plugins" "$build/stand-ins"; do
    if [ -z "$dll" ] && [ -f "$folder/$name" ]; then dll=$folder/$name; fi
  done
  if [ -z "$dll" ]; then
    echo "FAIL $name: not built in $build" >&2
    failed=1
    continue
  fi
  actual=$(listing "$dll")
  wanted=$(grep -v '^#' "$expected" | grep -v '^$' | LC_ALL=C sort -u)
  missing=$(LC_ALL=C comm -23 <(echo "$wanted") <(echo "$actual"))
  unexpected=$(LC_ALL=C comm -13 <(echo "$wanted") <(echo "$actual"))
  if [ -n "$missing$unexpected" ]; then
    failed=1
    [ -z "$missing" ] || sed "s/^/FAIL $name: missing: /" <<<"$missing" >&2
    [ -z "$unexpected" ] || sed "s/^/FAIL $name: unexpected: /" <<<"$unexpected" >&2
  else
    echo "ok   $name: $(grep -c '^export' <<<"$actual") exports and $(grep -cE '^(delay-)?import' <<<"$actual") import lines as pinned"
  fi
done
exit "$failed"
