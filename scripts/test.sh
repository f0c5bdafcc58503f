#!/usr/bin/env bash
# Builds everything and runs the whole test suite, first in the default
# (optimised) build, then under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
for preset in default sanitize; do
  echo "== ${preset} build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== ${preset} tests"
  ctest --preset "$preset" -j "$jobs"
done
