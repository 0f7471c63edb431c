#!/usr/bin/env bash
# Prints the game folder given to run.sh as an absolute path, found from the
# folder the user is in (run.sh then changes to the repository's folder).
# A folder that is not there ends with one line on stderr and exit code 1.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: game-folder.sh FOLDER" >&2
  exit 2
fi
if [ ! -d "$1" ]; then
  echo "run.sh: no such game folder: $1" >&2
  exit 1
fi
cd -- "$1"
pwd -P
