#!/usr/bin/env bash
# Installs what is missing, builds the game with its data folder and "res.dat" and starts it
# in its own folder; arguments go to the game (for example --frames 600).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" release
exe="$top/build/release/game/game"
cd "$(dirname "$exe")"
exec "$exe" "$@"
