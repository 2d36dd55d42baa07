#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ (clang, libFuzzer, address and
# undefined-behaviour sanitizers) in build/fuzz and runs every target, each
# starting from its checked-in seeds in fuzz/corpus/<target>/ (made from the
# run's own data by fuzz/make_seeds.py) and from what earlier runs found in
# build/fuzz/corpus/<target>/. Targets run side by side, FUZZ_JOBS at a time,
# the slowest of the last run first. Exits non-zero when a build fails or a
# target finds a crash, a timeout or an out-of-memory stop.
#
# Without FUZZ_SECONDS the targets share FUZZ_BUDGET seconds of the cores:
# each fuzzes for its share of them, and one that ran fewer than its
# corpus and FUZZ_RUNS new inputs in that time (a slow reader) then runs the
# rest by count, so that every target gets at least that many new inputs
# however slow it is. With eight cores the phase stays within two minutes.
#   FUZZ_RUNS      the least new inputs per target (default 2000)
#   FUZZ_BUDGET    seconds the targets share (default 75)
#   FUZZ_SECONDS   time per target instead, for a deeper run when a person
#                  asks for one (FUZZ_SECONDS=120 scripts/run-fuzz.sh)
#   FUZZ_JOBS      targets run at once (default: the cores, at most 8)
#   FUZZ_RSS_MB    memory limit per target (default 2048)
#   FUZZ_TARGETS   a space-separated list of target names to run (default all)
#   WERROR=1       compiler warnings are errors (as ./test.sh sets it under CI)
set -euo pipefail
cd "$(dirname "$0")/.."

RSS_MB=${FUZZ_RSS_MB:-2048}
RUNS=${FUZZ_RUNS:-2000}
BUDGET=${FUZZ_BUDGET:-75}
BUILD_DIR=${FUZZ_BUILD_DIR:-build/fuzz}
CXX_COMPILER=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
cores=$(nproc 2>/dev/null || echo 2)
JOBS=${FUZZ_JOBS:-$(( cores < 8 ? cores : 8 ))}
[ "$JOBS" -lt 1 ] && JOBS=1
# No input may take longer than this: one that does is a finding (a hang, or
# a peer's bytes that cost seconds of work). The timeline's slowest known
# inputs, a restored state left its most steps to run over as many grids or
# movers as an input holds, take about 2 s under the instrumentation.
INPUT_TIMEOUT=10
# The smallest input size bound; a target whose seeds are larger gets room
# for its largest seed and a little more.
MIN_MAX_LEN=4096

WARNINGS_AS_ERRORS=$([ "${WERROR:-0}" = "1" ] && echo ON || echo OFF)
cmake -S fuzz -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX_COMPILER" -DENGINE_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
cmake --build "$BUILD_DIR"

names=()
for target in "$BUILD_DIR"/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then
    continue
  fi
  names+=("$name")
done
if [ ${#names[@]} -eq 0 ]; then
  exit 0
fi

# The slowest targets of the last run start first, so that the last to
# finish is a short one; targets never timed go first of all.
order=()
while read -r _ name; do
  order+=("$name")
done < <(for name in "${names[@]}"; do
  seconds=999999
  [ -f "$BUILD_DIR/times/$name" ] && seconds=$(cat "$BUILD_DIR/times/$name")
  echo "$seconds $name"
done | sort -k1,1nr -k2,2)
mkdir -p "$BUILD_DIR/times"
# Each target's seconds of fuzzing, one of them taken by its start-up and
# exit.
SHARE=$(( BUDGET * JOBS / ${#order[@]} - 1 ))
[ "$SHARE" -lt 1 ] && SHARE=1

# The folders a target reads: where new inputs go first, its seeds, and the
# run's own data where the target reads it as it lies.
folders_of() {
  local name=$1
  echo "$BUILD_DIR/corpus/$name"
  [ -d "fuzz/corpus/$name" ] && echo "fuzz/corpus/$name"
  case "$name" in
    script_source_fuzz) echo "data/scripts" ;;
  esac
  return 0
}

# Runs one target; its exit status is the verdict, its output the lines
# for the summary.
run_one() {
  local name=$1
  local corpus="$BUILD_DIR/corpus/$name" artifacts="$BUILD_DIR/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  local folders=() largest=0 size folder
  while read -r folder; do folders+=("$folder"); done < <(folders_of "$name")
  # The bound follows the seeds only, not what runs kept (which it bounds).
  for folder in "${folders[@]:1}"; do
    size=$(find "$folder" -type f -printf '%s\n' | sort -n | tail -n 1)
    [ -n "$size" ] && [ "$size" -gt "$largest" ] && largest=$size
  done
  local max_len=$MIN_MAX_LEN
  [ "$largest" -ge "$max_len" ] && max_len=$(( largest + largest / 8 ))
  local started=$SECONDS log="$BUILD_DIR/$name.log"
  : >"$log"
  # One run of the target with the given bound, its output added to the log;
  # prints the inputs it executed.
  fuzz_pass() {
    local pass_log="$log.pass"
    if ! "$BUILD_DIR/$name" "$@" -max_len="$max_len" -rss_limit_mb="$RSS_MB" -timeout="$INPUT_TIMEOUT" \
        -print_final_stats=1 -artifact_prefix="$artifacts" "${folders[@]}" >"$pass_log" 2>&1; then
      cat "$pass_log" >>"$log"
      rm -f "$pass_log"
      return 1
    fi
    cat "$pass_log" >>"$log"
    grep -E '^stat::number_of_executed_units' "$pass_log" | awk '{print $2}' || true
    rm -f "$pass_log"
  }
  corpus_inputs() {
    local count=0 folder
    for folder in "${folders[@]}"; do count=$(( count + $(find "$folder" -type f | wc -l) )); done
    echo "$count"
  }
  local inputs executed topped=""
  inputs=$(corpus_inputs)
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    executed=$(fuzz_pass -max_total_time="$FUZZ_SECONDS") || { fuzz_failed; return 1; }
  else
    executed=$(fuzz_pass -max_total_time="$SHARE") || { fuzz_failed; return 1; }
    local missing=$(( inputs + RUNS - ${executed:-0} ))
    if [ "$missing" -gt 0 ]; then
      # Too slow for its share: the rest of its inputs by count.
      local more
      more=$(fuzz_pass -runs="$(( $(corpus_inputs) + missing ))") || { fuzz_failed; return 1; }
      executed=$(( ${executed:-0} + ${more:-0} ))
      topped=", $missing of them by count"
    fi
  fi
  echo $(( SECONDS - started )) >"$BUILD_DIR/times/$name"
  echo "$name: ${executed:-?} inputs (${inputs} from its corpus) in $(( SECONDS - started ))s$topped"
}

fuzz_failed() {
  echo "$name failed; see $BUILD_DIR/$name.log and $artifacts"
  tail -n 40 "$BUILD_DIR/$name.log"
}

if [ -n "${FUZZ_SECONDS:-}" ]; then
  echo "fuzzing ${#order[@]} targets for ${FUZZ_SECONDS}s each, $JOBS at a time"
else
  echo "fuzzing ${#order[@]} targets for ${SHARE}s each and at least their corpus and $RUNS new inputs," \
    "$JOBS at a time"
fi
status=0
running=0
phase_started=$SECONDS
for name in "${order[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || status=1
    running=$(( running - 1 ))
  fi
  # Each target's lines are printed at once, not mixed with another's.
  ( out=$(run_one "$name") && code=0 || code=$?; printf '%s\n' "$out"; exit $code ) &
  running=$(( running + 1 ))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$(( running - 1 ))
done
echo "fuzzing took $(( SECONDS - phase_started ))s"
exit $status
