#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ (clang, libFuzzer, address and
# undefined-behaviour sanitizers) in build/fuzz and runs each one for a
# bounded time, each starting from its checked-in seeds in fuzz/corpus/<target>/
# (made from the run's own data by fuzz/make_seeds.py) and from what earlier
# runs found in build/fuzz/corpus/<target>/. Exits non-zero when a build
# fails or a target finds a crash.
#   FUZZ_SECONDS   time per target, for a deeper run when a person asks for
#                  one (FUZZ_SECONDS=90 scripts/run-fuzz.sh). Without it the
#                  targets share 100 s in all, their start-up and exit
#                  (about a second each) counted, at least 1 s and at most
#                  20 s of fuzzing each, so that ./test.sh's fuzzing stays
#                  under two minutes
#   FUZZ_RSS_MB    memory limit per target (default 2048)
#   WERROR=1       compiler warnings are errors (as ./test.sh sets it under CI)
set -euo pipefail
cd "$(dirname "$0")/.."

RSS_MB=${FUZZ_RSS_MB:-2048}
BUILD_DIR=${FUZZ_BUILD_DIR:-build/fuzz}
CXX_COMPILER=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

WARNINGS_AS_ERRORS=$([ "${WERROR:-0}" = "1" ] && echo ON || echo OFF)
cmake -S fuzz -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX_COMPILER" -DENGINE_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
cmake --build "$BUILD_DIR"

targets=()
for target in "$BUILD_DIR"/*_fuzz; do
  [ -x "$target" ] && targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
  exit 0
fi
BUDGET_SECONDS=100
started=$SECONDS
status=0
index=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    SECONDS_PER_TARGET=$FUZZ_SECONDS
  else
    # What is left of the budget, shared by the targets still to run; a
    # second of each goes to its start-up and exit.
    left=$(( BUDGET_SECONDS - (SECONDS - started) ))
    SECONDS_PER_TARGET=$(( left / (${#targets[@]} - index) - 1 ))
    [ "$SECONDS_PER_TARGET" -gt 20 ] && SECONDS_PER_TARGET=20
  fi
  [ "$SECONDS_PER_TARGET" -lt 1 ] && SECONDS_PER_TARGET=1
  index=$(( index + 1 ))
  corpus="$BUILD_DIR/corpus/$name"
  artifacts="$BUILD_DIR/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  # New inputs go to the first folder; the seeds are only read.
  folders=("$corpus")
  [ -d "fuzz/corpus/$name" ] && folders+=("fuzz/corpus/$name")
  # The run's own data, read where it lies rather than copied as seeds.
  case "$name" in
    script_source_fuzz) folders+=("data/scripts") ;;
  esac
  echo "fuzzing $name for ${SECONDS_PER_TARGET}s"
  if ! "$target" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb="$RSS_MB" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "${folders[@]}" 2>"$BUILD_DIR/$name.log"; then
    echo "$name failed; see $BUILD_DIR/$name.log and $artifacts" >&2
    tail -n 40 "$BUILD_DIR/$name.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$BUILD_DIR/$name.log" || true
  fi
done
exit $status
