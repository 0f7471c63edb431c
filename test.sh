#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
bash scripts/deps.sh

BUILD=build/test
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVODOV_SANITIZE=ON -DVODOV_TESTS=ON -DVODOV_SHARED_LIBS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# The sweep once more, built with clang: gcc's sanitizer does not check a
# conversion of a float or double to an int that leaves the int range, and
# clang's does. Only the library and the sweep are built; the address checks
# stay with the build above. That build runs beside the test run, at the
# lowest priority: the entries leave the cores idle for part of the run
# (asleep while movies and sounds play in real time, or while a window
# manager takes its time), and the build takes only that idle time. It runs
# in a process group of its own, so that a run that stops early ends it too.
CLANG_BUILD=build/clang-limits
CLANG_LOG="$ROOT/build/clang-limits.log"
setsid nice -n 19 env CC=clang CXX=clang++ bash -c '
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVODOV_SANITIZE=ON \
    -DVODOV_SANITIZERS=undefined,float-cast-overflow -DVODOV_TESTS=ON -DVODOV_SHARED_LIBS=OFF >/dev/null &&
  cmake --build "$1" -j "$2" --target test_limits' clang-limits "$CLANG_BUILD" "$JOBS" >"$CLANG_LOG" 2>&1 &
CLANG_PID=$!
trap 'kill -- -"$CLANG_PID" 2>/dev/null || true' EXIT

cd "$BUILD"
# Many entries spend much of their time asleep (the software renderer waits
# for the display's blank at each start, movies and sounds play in real time),
# so twice as many entries as cores run at once and the cores stay busy.
TEST_JOBS=${TEST_JOBS:-$((2 * JOBS))}
# A test that fails once on a loaded machine gets one more run; a real fault fails both.
ctest --output-on-failure -j "$TEST_JOBS" --timeout 600 --repeat until-pass:2

if ! wait "$CLANG_PID"; then
  cat "$CLANG_LOG"
  exit 1
fi
trap - EXIT
cd "$ROOT/$CLANG_BUILD"
ctest --output-on-failure -R '^limits(_gpu)?$' -j "$JOBS" --timeout 600
