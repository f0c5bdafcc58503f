# Sourced by the Windows runs under wine: a scratch host installation in a
# fresh wine prefix, removed on exit.
#   wine_host BUILD_DIR FILE...
# puts each FILE of BUILD_DIR/bin and the host's core library in $install,
# the two plug-ins and the float channel library in $install/plugins, and
# sets wine, scratch, install and timeout (SMOKE_TIMEOUT, default 120 s).
# The first FILE's architecture picks wine's loader: wine64 for x64, wine
# (wine32) in a 32-bit prefix for x86.
wine_host() {
  local build=$1 file wine_arch
  shift
  case "$(x86_64-w64-mingw32-objdump -f "$build/bin/$1" | sed -n 's/.*file format //p')" in
    pei-x86-64) wine=/usr/lib/wine/wine64 wine_arch=win64 ;;
    pei-i386) wine=/usr/lib/wine/wine wine_arch=win32 ;;
    *) echo "$build/bin/$1 is neither an x64 nor an x86 program" >&2; exit 1 ;;
  esac
  [ -x "$wine" ] || { echo "$(basename "$wine") not found at $wine: run scripts/setup-windows.sh" >&2; exit 1; }
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  install=$scratch/host
  mkdir -p "$install/plugins"
  for file in "$@"; do cp "$build/bin/$file" "$install/"; done
  cp "$build/stand-ins/Corvane.dll" "$install/"
  cp "$build/plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll" \
     "$build/plugins/3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.dll" \
     "$build/stand-ins/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll" "$install/plugins/"
  export WINEPREFIX=$scratch/prefix WINEARCH=$wine_arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
  timeout=${SMOKE_TIMEOUT:-120}
  timeout "$timeout" "$wine" wineboot -i >/dev/null 2>&1
}
