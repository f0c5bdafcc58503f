#!/usr/bin/env bash
# Prepares this Debian machine for the windows-msvc and windows-msvc-x86
# presets: installs the cross tools and wine, 64-bit and 32-bit (as root;
# otherwise names the commands), then builds ODE as a 64-bit and a 32-bit
# Windows DLL with mingw from Debian's own ODE source package, once each,
# into a cache folder that later runs reuse. Prints the two ODE folders last.
#
# wine32 is an i386 package: as root the script enables Debian's i386
# architecture (dpkg --add-architecture i386), which changes the machine's
# package setup for good, unlike the private apt sources used for ODE's
# source. It says so when it does it.
#
#   scripts/setup-windows.sh            install what is missing, build ODE if not cached
#   ODE_CHANNELS_WINDOWS_CACHE=DIR ...  use DIR as the cache folder
#
# The cache folder (cmake/windows-msvc-toolchain.cmake computes the same):
#   ${ODE_CHANNELS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ode-channels-windows}
# holds ode-<version>/ (ODE's 64-bit install tree: bin/libode_double.dll, the
# import library, the headers and ODE's CMake package) and ode-<version>-x86/
# (the same for 32-bit x86).
set -euo pipefail

packages=(clang-14 lld-14 llvm-14 mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386 cmake dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *"install ok installed"* ]] || missing+=("$p")
done
i386_enabled() { dpkg --print-foreign-architectures | grep -qx i386; }
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    if ! i386_enabled; then
      echo "Enabling Debian's i386 architecture for wine32 (dpkg --add-architecture i386): this changes the machine's package setup" >&2
      dpkg --add-architecture i386
    fi
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:" >&2
    i386_enabled || echo "  sudo dpkg --add-architecture i386    # for wine32: changes the machine's package setup" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

ode_version=0.16.2
cache=${ODE_CHANNELS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ode-channels-windows}

# build_ode TRIPLET PREFIX [FLAGS]: ODE for one architecture into PREFIX,
# unless PREFIX is complete already. FLAGS go to mingw's gcc and g++.
build_ode() {
  local triplet=$1 prefix=$2 flags=${3:-}
  [ ! -f "$prefix/.complete" ] || return 0
  local work=$prefix.work
  rm -rf "$work" "$prefix"
  mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"

  # Debian's source package, fetched through a private source list so that
  # nothing under /etc/apt changes.
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/apt/parts/ode-source.list"
  local apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/parts"
                     -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
                     -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" -qq update
  (cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only ode)
  local dsc
  dsc=$(ls "$work"/ode_*.dsc)
  case "$(basename "$dsc")" in
    "ode_$ode_version"-*) ;;
    *) echo "Debian's ODE source is $(basename "$dsc"), not $ode_version: update ode_version here and in cmake/windows-msvc-toolchain.cmake" >&2
       exit 1 ;;
  esac
  # apt has checked the files against the archive's signed index.
  dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null

  # ODE includes <Windows.h>; mingw's header is windows.h, and the file
  # system here tells the two apart.
  mkdir -p "$work/shim"
  printf '#include <windows.h>\n' >"$work/shim/Windows.h"

  cat >"$work/mingw.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${triplet%%-*})
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

  # Double precision, a DLL whose only imports are the system's (KERNEL32,
  # msvcrt, USER32): mingw's own runtime libraries are linked in statically.
  # ODE exports a C interface, which MSVC-ABI code calls alike.
  cmake -S "$work/src" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DODE_DOUBLE_PRECISION=ON -DBUILD_SHARED_LIBS=ON -DODE_WITH_DEMOS=OFF -DODE_WITH_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-isystem $work/shim $flags" -DCMAKE_C_FLAGS="-isystem $work/shim $flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -static-libstdc++ -static" >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
  # ODE's package hands its own link line on (-lpthread, from FindThreads
  # under mingw). The DLL has mingw's thread library linked in, so a user of
  # the DLL needs nothing more, and an MSVC-style linker has no such library.
  local exports=$prefix/lib/cmake/ode-$ode_version/ode-export-release.cmake
  sed -i '/^  IMPORTED_LINK_INTERFACE_LIBRARIES_RELEASE "-lpthread"$/d' "$exports"
  if grep -q pthread "$exports"; then
    echo "ODE's CMake package still names pthread: $exports" >&2
    exit 1
  fi

  # The installed headers are the configured ones (the source tree's
  # precision.h is the single-precision template's output).
  grep -q '^#define dDOUBLE' "$prefix/include/ode/precision.h" || {
    echo "ODE built without double precision: $prefix/include/ode/precision.h" >&2
    exit 1
  }
  test -f "$prefix/bin/libode_double.dll"
  rm -rf "$work"
  touch "$prefix/.complete"
}

build_ode x86_64-w64-mingw32 "$cache/ode-$ode_version"
# gcc's i686 default is x87 arithmetic (extended precision, another
# rounding than the 64-bit build's): SSE2 for ODE's arithmetic too.
build_ode i686-w64-mingw32 "$cache/ode-$ode_version-x86" "-msse2 -mfpmath=sse"

echo "ODE for Windows, x64 (mingw, double precision): $cache/ode-$ode_version"
echo "ODE for Windows, x86 (mingw, double precision, SSE2): $cache/ode-$ode_version-x86"
