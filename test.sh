#!/usr/bin/env bash
# Builds everything and runs every test through CTest; the exit code is the
# verdict. SANITIZE=1 selects the AddressSanitizer + UBSan build. WERROR=1
# (set by .ci/run, or any CI variable) makes every compiler warning an error,
# here and in the fuzz tree.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The include layering first: it takes a second, the build takes minutes.
python3 scripts/check_layers.py
if [ "${WERROR:-0}" = "1" ] || [ -n "${CI:-}" ]; then
  export WERROR=1
fi
# Given on every configure, so that a build folder does not keep the last
# run's choice.
WARNINGS_AS_ERRORS=$([ "${WERROR:-0}" = "1" ] && echo ON || echo OFF)
if [ "${SANITIZE:-0}" = "1" ]; then
  BUILD_DIR=${BUILD_DIR:-build/sanitize}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON \
    -DENGINE_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
else
  BUILD_DIR=${BUILD_DIR:-build/release}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DENGINE_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
fi
cmake --build "$BUILD_DIR"
# The fuzz targets run for a bounded time first, so that CTest's summary is
# the last thing printed. FUZZ=0 skips them.
if [ "${FUZZ:-1}" != "0" ]; then
  ./scripts/run-fuzz.sh
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
