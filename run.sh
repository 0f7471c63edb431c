#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the player:
# on the generated sample game, or on the game folder given as the argument.
# Without a display the game runs for a few seconds on a virtual X server, takes
# one screenshot through its own Print Screen key and is then closed in order.
set -euo pipefail
# A relative game folder is the user's, found from where the script was
# started, before the script moves to the repository's folder.
GAME_FOLDER=""
if [ $# -gt 0 ]; then
  GAME_FOLDER=$(bash "$(dirname "$0")/scripts/game-folder.sh" "$1")
fi
cd "$(dirname "$0")"
bash scripts/deps.sh

BUILD="$PWD/build/release"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODOV_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target Game gamegen_cli datadump_cli archive_tool moviefix imagefix oggmux

# The game folder is the program's own folder: the sample game's beside the
# built program, or a copy of the program placed in the given game folder.
GAME="$BUILD/Game"
if [ -z "$GAME_FOLDER" ]; then
  # The sample game: its data folder "Data/" beside the program.
  "$BUILD/gamegen" "$BUILD/Data"
  cd "$BUILD"
else
  cd "$GAME_FOLDER"
  cp "$BUILD/Game" ./Game
  GAME="$PWD/Game"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$GAME"
fi

# Headless: a private X server, the game's window focused, Print Screen sent.
# The server's GLX over Mesa's llvmpipe is a software rasteriser, so the game
# draws in software (VODOV_GPU=1 makes it draw on Direct3D 11 through it).
XVFB_DISPLAY=":$((90 + RANDOM % 100))"
Xvfb "$XVFB_DISPLAY" -screen 0 1280x1024x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
export DISPLAY="$XVFB_DISPLAY"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

before=$(ls ScreenShot_*.png 2>/dev/null || true)
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$GAME" &
GAME_PID=$!
# The game reads keys as a per-frame state: the key is held for a while, not
# tapped, so that some frame sees it down.
window=""
for _ in $(seq 100); do
  kill -0 "$GAME_PID" 2>/dev/null || break
  window=$(xdotool search --onlyvisible --pid "$GAME_PID" 2>/dev/null | tail -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
sleep 3
shot=""
# On a busy machine the first frames can come late: the key is pressed again
# every few seconds until a screenshot appears (at most about 20 seconds).
for _ in $(seq 6); do
  kill -0 "$GAME_PID" 2>/dev/null || break
  window=$(xdotool search --onlyvisible --pid "$GAME_PID" 2>/dev/null | tail -n 1 || true)
  [ -n "$window" ] || { sleep 1; continue; }
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  xdotool keydown Print 2>/dev/null || true
  sleep 0.5
  xdotool keyup Print 2>/dev/null || true
  for _ in $(seq 20); do
    shot=$(comm -13 <(echo "$before") <(ls ScreenShot_*.png 2>/dev/null || true) | head -n 1)
    [ -n "$shot" ] && break
    sleep 0.1
  done
  [ -n "$shot" ] && break
  sleep 1
done
# SIGTERM reaches the game as a window close: it ends in order.
kill -TERM "$GAME_PID" 2>/dev/null || true
status=0
wait "$GAME_PID" || status=$?
if [ -n "$shot" ]; then
  echo "Screenshot: $PWD/$shot"
else
  echo "No screenshot was written." >&2
fi
echo "The game ended with exit code $status."
# A game that failed, or ran without writing its screenshot, fails the run.
[ "$status" -eq 0 ] || exit "$status"
[ -n "$shot" ] || exit 1
