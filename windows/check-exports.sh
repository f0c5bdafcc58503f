#!/usr/bin/env bash
# Pins what the Windows DLLs of a windows-msvc or windows-msvc-x86 build
# show the loader, read from their export, import and delay-load import
# tables with llvm-readobj (not by loading them: wine fills a missing import
# with a stub and loads anyway). The pins of x64 DLLs are
# windows/exports/*.txt, those of x86 DLLs (other decorated names)
# windows/exports/x86/*.txt; the build's command DLL tells which. Each DLL
# named in the pins must show exactly the lines of its file there:
#   export NAME               an exported symbol (MSVC-decorated)
#   import DLL NAME           a function imported at load time
#   delay-import DLL NAME     a function imported on first use
#   import DLL                a C runtime DLL (stand-ins only), whose
#                             functions are not pinned
# Prints every missing and every unexpected line; fails on any.
#
#   windows/check-exports.sh [BUILD_DIR]   (default build/windows-msvc)
#   windows/check-exports.sh --refresh BUILD_DIR
#       rewrites the pins of that build's architecture from its DLLs: each
#       file keeps its comments and the lines the DLL still shows, in
#       place; lines it no longer shows go, and new ones are appended under
#       a comment that asks what they are for. Review the diff.
set -euo pipefail
cd "$(dirname "$0")/.."
refresh=0
if [ "${1:-}" == "--refresh" ]; then
  refresh=1
  shift
fi
build=${1:-build/windows-msvc}
readobj=$(command -v llvm-readobj-14 || command -v llvm-readobj)

command_dll=$build/plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll
[ -f "$command_dll" ] || { echo "FAIL no command DLL in $build" >&2; exit 1; }
case "$("$readobj" --file-headers "$command_dll" | sed -n 's/^Arch: //p')" in
  x86_64) pins=windows/exports ;;
  i386) pins=windows/exports/x86 ;;
  *) echo "FAIL $command_dll is neither x64 nor x86" >&2; exit 1 ;;
esac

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

# The pin file $1 brought to the lines in $2: comments and blank lines kept,
# pinned lines kept where still shown, new lines appended.
refreshed() {
  awk -v shown="$2" '
    BEGIN { n = split(shown, lines, "\n"); for (i = 1; i <= n; i++) if (lines[i] != "") want[lines[i]] = 1 }
    /^#/ || /^$/ { print; next }
    $0 in want { print; seen[$0] = 1 }
    END {
      for (i = 1; i <= n; i++) if (lines[i] != "" && !(lines[i] in seen)) { if (!added++) print "\n# New: say what these are for."; print lines[i] }
    }' "$1" | cat -s
}

failed=0
for expected in "$pins"/*.txt; do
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
  if [ "$refresh" -eq 1 ]; then
    refreshed "$expected" "$actual" >"$expected.new"
    mv "$expected.new" "$expected"
    echo "refreshed $expected"
    continue
  fi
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
