#!/usr/bin/env bash
# Builds everything and runs every test through CTest; the exit code is the
# verdict. SANITIZE=1 selects the AddressSanitizer + UBSan build;
# SANITIZE=thread the ThreadSanitizer build, which runs only the test
# programs whose code runs on worker threads (see below). WERROR=1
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
# The test programs whose code runs on the job workers or threads of its
# own: jobs (engine, core), entities, effects, net, animation, physics,
# audio, UI, navigation and timeline (world), the game objects, the scene's
# world update and the renderer (render), the target trackers (views) and
# the HTTP service's thread (diagnostics, services).
THREAD_TESTS="engine core effects net anim physics audio ui world gameobjects render views diagnostics services"
if [ "${SANITIZE:-0}" = "thread" ]; then
  BUILD_DIR=${BUILD_DIR:-build/tsan}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE_THREAD=ON \
    -DENGINE_BUILD_BENCH=OFF -DENGINE_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
  # The game program too: the three-process session test runs it.
  targets=(game)
  for t in $THREAD_TESTS; do targets+=("test_$t"); done
  cmake --build "$BUILD_DIR" --target "${targets[@]}"
  # Every report fails the run; the checked-in suppressions cover only
  # outside libraries, each with its reason. The crash tests' children must
  # die by the signal itself, not by the sanitizer's report of it.
  # The suppressions that matched are printed at each program's end.
  export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp print_suppressions=1 halt_on_error=0 exitcode=66 second_deadlock_stack=1 handle_segv=0 ${TSAN_OPTIONS:-}"
  failed=()
  for t in $THREAD_TESTS; do
    echo "== test_$t"
    # From the tests' build folder, where CTest runs them too. Not brief:
    # the shuffle's seed is printed, so that a failing order can be run
    # again (--gtest_random_seed).
    if ! (cd "$BUILD_DIR/tests" && "./test_$t" --gtest_repeat=2 --gtest_shuffle "$@"); then
      failed+=("test_$t")
    fi
  done
  # The session between three processes of the thread build's program, as
  # CTest runs it: from the source folder, with GAME_PROGRAM naming the
  # program (without it the test only skips). A report in any of the three
  # changes its exit code (TSAN_OPTIONS above), which the test checks. Once:
  # it plays for 20 s.
  echo "== game.session_processes"
  if ! GAME_PROGRAM="$(cd "$BUILD_DIR" && pwd)/game" "$BUILD_DIR/tests/test_net" \
      --gtest_filter='GameSessionProcesses*' --gtest_shuffle; then
    failed+=("game.session_processes")
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    echo "ThreadSanitizer run failed: ${failed[*]}"
    exit 1
  fi
  echo "ThreadSanitizer run: no reports in ${THREAD_TESTS} and the three-process session test"
  exit 0
elif [ "${SANITIZE:-0}" = "1" ]; then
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
# As many tests at once as the build ran jobs: CMAKE_BUILD_PARALLEL_LEVEL
# (which cmake --build above follows too), else one per processor;
# CTEST_PARALLEL_LEVEL, when set, decides for the tests alone.
ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}" "$@"
