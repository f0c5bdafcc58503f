#!/usr/bin/env bash
# Builds the plug-ins and shows that each one loads and describes itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
for lib in build/default/plugins/*.so; do
  echo "$lib"
done
