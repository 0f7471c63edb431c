#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the player:
# on the generated sample game, or on the game folder given as the argument.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODOV_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
exec "$BUILD/Game" "$@"
