#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it installs them; otherwise it names the command to run.
set -euo pipefail

packages=(build-essential cmake pkg-config g++ clang libode-dev libgtest-dev libgmock-dev
          libbenchmark-dev nlohmann-json3-dev abigail-tools valgrind binutils
          # libFuzzer and clang's sanitizer runtimes (fuzz preset), and the
          # symbolizer that puts names in their reports
          libclang-rt-14-dev llvm-14
          # three.js, built into the replay page; chromium and libpng to
          # open the page headless and read its screenshots in the tests
          libjs-three chromium libpng-dev)
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *"install ok installed"* ]] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
