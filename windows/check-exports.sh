#!/usr/bin/env bash
# Pins what the Windows DLLs of a windows-msvc or windows-msvc-x86 build show
# the loader, read from their export and import tables with mingw's objdump
# (not by loading them: wine fills a missing import with a stub and loads
# anyway). The pins of x64 DLLs are windows/exports/*.txt, those of x86 DLLs
# (other decorated names) windows/exports/x86/*.txt; the build's command DLL
# tells which. Each DLL named in the pins must show exactly the lines of its
# file there:
#   export NAME             an exported symbol (MSVC-decorated)
#   import DLL NAME         a function imported from the host's libraries,
#                           ODE or KERNEL32
#   import DLL              a C runtime DLL, whose functions are not pinned
# The files name ODE's DLL by its default name, ode_double.dll; a build that
# imports it under another name (ODE_CHANNELS_WINDOWS_ODE_DLL) is checked
# for that name instead. Prints every missing and every unexpected line;
# fails on any.
#
#   windows/check-exports.sh [BUILD_DIR [ODE_DLL]]   (default build/windows-msvc, ode_double.dll)
#   windows/check-exports.sh --refresh BUILD_DIR
#       rewrites the pins of that build's architecture from its DLLs (a
#       build with the default ODE name): each file keeps its leading
#       comment lines, then the DLL's lines, sorted. Review the diff.
set -euo pipefail
cd "$(dirname "$0")/.."
refresh=0
if [ "${1:-}" == "--refresh" ]; then
  refresh=1
  shift
fi
build=${1:-build/windows-msvc}
ode_dll=${2:-ode_double.dll}
objdump=x86_64-w64-mingw32-objdump

command_dll=$build/plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll
[ -f "$command_dll" ] || { echo "FAIL no command DLL in $build" >&2; exit 1; }
case "$("$objdump" -f "$command_dll" | sed -n 's/.*file format //p')" in
  pei-x86-64) pins=windows/exports ;;
  pei-i386) pins=windows/exports/x86 ;;
  *) echo "FAIL $command_dll is neither x64 nor x86" >&2; exit 1 ;;
esac

listing() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name: / { dll = $3; runtime = (dll ~ /^(ucrtbase|vcruntime140)\.dll$/); if (runtime) print "import " dll; next }
    /^The Export Tables/ { dll = "" }
    /\[Ordinal\/Name Pointer\] Table/ { exports = 1; next }
    dll != "" && !runtime && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print "import " dll " " $3; next }
    exports && /^\t\[ *[0-9]+\] [^ ]+$/ { print "export " $NF }
  ' | LC_ALL=C sort -u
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
    { sed -n '/^#/!q;p' "$expected"; echo; echo "$actual"; } >"$expected.new"
    mv "$expected.new" "$expected"
    echo "refreshed $expected"
    continue
  fi
  wanted=$(grep -v '^#' "$expected" | grep -v '^$' | sed "s/^import ode_double\.dll /import $ode_dll /" | LC_ALL=C sort -u)
  missing=$(LC_ALL=C comm -23 <(echo "$wanted") <(echo "$actual"))
  unexpected=$(LC_ALL=C comm -13 <(echo "$wanted") <(echo "$actual"))
  if [ -n "$missing$unexpected" ]; then
    failed=1
    [ -z "$missing" ] || sed "s/^/FAIL $name: missing: /" <<<"$missing" >&2
    [ -z "$unexpected" ] || sed "s/^/FAIL $name: unexpected: /" <<<"$unexpected" >&2
  else
    echo "ok   $name: $(grep -c '^export' <<<"$actual") exports and $(grep -c '^import' <<<"$actual") import lines as pinned"
  fi
done
exit "$failed"
