#!/usr/bin/env bash
# Checks the Windows release of a windows-msvc or windows-msvc-x86 build
# (ode-channels-VERSION-windows-x64.zip or -x86.zip): `cmake --install` into
# a fresh folder and CPack's ZIP archive hold exactly the two GUID-named
# plug-ins and README.txt, nothing of the stand-ins; the text names what the
# plug-ins expect to find; and the installed plug-ins import nothing of ODE
# and no C runtime DLL (only KERNEL32.dll, Corvane.dll and, on first use,
# the float channel library).
#
#   windows/check-release.sh [BUILD_DIR [ODE_DLL]]   (default build/windows-msvc, ode_double.dll)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-msvc}
ode_dll=${2:-ode_double.dll}
. windows/pe-imports.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
command_dll=7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll
expected=$(printf '%s\n' 3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.dll "$command_dll" README.txt)

same() { # what, expected, actual
  if [ "$2" == "$3" ]; then
    echo "ok   $1:" $3
  else
    echo "FAIL $1: expected" $2 "but found" $3 >&2
    failed=1
  fi
}

cmake --install "$build" --prefix "$scratch/folder" >/dev/null
same "cmake --install gives" "$expected" "$(cd "$scratch/folder" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
archives=("$scratch"/package/*.zip)
if [ "${#archives[@]}" -ne 1 ] || [ ! -f "${archives[0]}" ]; then
  echo "FAIL cpack made no single ZIP archive in $scratch/package" >&2
  failed=1
else
  top=$(basename "${archives[0]}" .zip)
  # Entries below the archive's one top folder, the folder itself left out.
  entries=$(cmake -E tar tf "${archives[0]}" | sed 's|/$||' | grep -v "^$top\$" | LC_ALL=C sort)
  same "$(basename "${archives[0]}") holds" "$(sed "s|^|$top/|" <<<"$expected")" "$entries"
fi

text=$scratch/folder/README.txt
# The archive and the text name the DLLs' architecture.
case "$(x86_64-w64-mingw32-objdump -f "$scratch/folder/$command_dll" | sed -n 's/.*file format //p')" in
  pei-x86-64) arch=x64 platform="64-bit, x64" ;;
  pei-i386) arch=x86 platform="32-bit, x86" ;;
  *) arch=unknown platform=unknown ;;
esac
same "the archive's architecture" "windows-$arch.zip" "$(basename "${archives[0]}" | sed 's/.*-\(windows-[a-z0-9]*\.zip\)$/\1/')"
if head -1 "$text" | grep -qF "($platform, MSVC C++ ABI)"; then echo "ok   README.txt is for $platform"; else
  echo "FAIL README.txt's first line does not say $platform: $(head -1 "$text")" >&2
  failed=1
fi
for name in "$ode_dll" Corvane.dll 5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll; do
  if grep -qF "$name" "$text" 2>/dev/null; then echo "ok   README.txt names $name"; else
    echo "FAIL README.txt does not name $name" >&2
    failed=1
  fi
done

for dll in "$command_dll" 3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.dll; do
  same "$dll imports from" "$(printf "%s\n" Corvane.dll KERNEL32.dll)" \
    "$(pe_imports "$scratch/folder/$dll" | cut -d' ' -f1 | LC_ALL=C sort -u)"
done
exit "$failed"
