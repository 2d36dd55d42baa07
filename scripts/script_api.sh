#!/usr/bin/env bash
# Writes docs/script-api.md, docs/script-api.lua and docs/settings.md again from what the
# modules register (the CTest entry script_api_reference fails while they
# differ). BUILD_DIR names the build folder (build/release by default).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$BUILD_DIR" -j 3 --target script_api
mkdir -p docs
# From the test programs' folder, where the CTest entry runs it too.
docs="$PWD/docs"
mkdir -p "$BUILD_DIR/tests"
(cd "$BUILD_DIR/tests" && ../script_api --out "$docs")
echo "wrote docs/script-api.md, docs/script-api.lua and docs/settings.md"
