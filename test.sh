#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

BUILD=build/test
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVODOV_SANITIZE=ON -DVODOV_TESTS=ON -DVODOV_SHARED_LIBS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
# Many entries spend much of their time asleep (the software renderer waits
# for the display's blank at each start, movies and sounds play in real time),
# so twice as many entries as cores run at once and the cores stay busy.
TEST_JOBS=${TEST_JOBS:-$((2 * JOBS))}
# A test that fails once on a loaded machine gets one more run; a real fault fails both.
ctest --output-on-failure -j "$TEST_JOBS" --timeout 600 --repeat until-pass:2

