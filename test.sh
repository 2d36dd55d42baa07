#!/usr/bin/env bash
# Builds everything and runs every test through CTest; the exit code is the
# verdict. SANITIZE=1 selects the AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
if [ "${SANITIZE:-0}" = "1" ]; then
  BUILD_DIR=${BUILD_DIR:-build/sanitize}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON >/dev/null
else
  BUILD_DIR=${BUILD_DIR:-build/release}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR"
# The fuzz targets run for a bounded time first, so that CTest's summary is
# the last thing printed. FUZZ=0 skips them.
if [ "${FUZZ:-1}" != "0" ]; then
  ./scripts/run-fuzz.sh
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
