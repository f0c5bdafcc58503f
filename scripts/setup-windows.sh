#!/usr/bin/env bash
# Prepares this Debian machine for the windows-msvc preset: installs the
# cross tools and wine (as root; otherwise names the command), then builds
# ODE as a Windows DLL with mingw from Debian's own ODE source package, once,
# into a cache folder that later runs reuse. Prints the cache folder last.
#
#   scripts/setup-windows.sh            install what is missing, build ODE if not cached
#   ODE_CHANNELS_WINDOWS_CACHE=DIR ...  use DIR as the cache folder
#
# The cache folder (cmake/windows-msvc-toolchain.cmake computes the same):
#   ${ODE_CHANNELS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ode-channels-windows}
# holds ode-<version>/ (ODE's install tree: bin/libode_double.dll, the import
# library, the headers and ODE's CMake package).
set -euo pipefail

packages=(clang-14 lld-14 llvm-14 mingw-w64 g++-mingw-w64-x86-64 wine64 cmake dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *"install ok installed"* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

ode_version=0.16.2
cache=${ODE_CHANNELS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ode-channels-windows}
prefix=$cache/ode-$ode_version
stamp=$prefix/.complete

if [ ! -f "$stamp" ]; then
  work=$cache/work
  rm -rf "$work" "$prefix"
  mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"

  # Debian's source package, fetched through a private source list so that
  # nothing under /etc/apt changes.
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/apt/parts/ode-source.list"
  apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/parts"
               -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
               -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" -qq update
  (cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only ode)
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

  cat >"$work/mingw.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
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
    -DCMAKE_CXX_FLAGS="-isystem $work/shim" -DCMAKE_C_FLAGS="-isystem $work/shim" \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -static-libstdc++ -static" >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
  # ODE's package hands its own link line on (-lpthread, from FindThreads
  # under mingw). The DLL has mingw's thread library linked in, so a user of
  # the DLL needs nothing more, and an MSVC-style linker has no such library.
  exports=$prefix/lib/cmake/ode-$ode_version/ode-export-release.cmake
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
  touch "$stamp"
fi

echo "ODE for Windows (mingw, double precision): $prefix"
