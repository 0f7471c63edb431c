#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the player:
# on the generated sample game, or on the game folder given as the argument.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

BUILD="$PWD/build/release"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODOV_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target Game gamegen

if [ $# -eq 0 ]; then
  # The sample game: its data folder "Data/" beside the program.
  "$BUILD/gamegen" "$BUILD/Data"
  cd "$BUILD"
else
  cd "$1"
fi
exec "$BUILD/Game"
