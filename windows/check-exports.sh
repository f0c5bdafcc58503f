#!/usr/bin/env bash
# Pins what the Windows DLLs of a windows-msvc build show the loader, read
# from their export and import tables with mingw's objdump (not by loading
# them: wine fills a missing import with a stub and loads anyway). Each DLL
# named in windows/exports/ must show exactly the lines of its file there:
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
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
ode_dll=${2:-ode_double.dll}
objdump=x86_64-w64-mingw32-objdump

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
