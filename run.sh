#!/usr/bin/env bash
# Builds the program (Release) and runs its main job headless: start-up,
# a fixed number of frames, shutdown.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target game
# The test plug-in that the run loads (built with the tests).
cmake --build "$BUILD_DIR" --target testplugin >/dev/null 2>&1 || true
# The report is what a person reads on one screen; the log goes to a file
# and only its warnings and failures are shown after the report.
LOG=build/run/log.txt
mkdir -p "$(dirname "$LOG")"
status=0
GAME_SETTINGS=${GAME_SETTINGS:-run/settings.txt} "$BUILD_DIR/game" --headless --frames "${FRAMES:-120}" "$@" \
  2>"$LOG" || status=$?
grep -v '^\[[123] ' "$LOG" >&2 || true
echo "the log: $LOG ($(wc -l <"$LOG") lines)"
exit "$status"
