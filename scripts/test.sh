#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer configuration and runs every
# test in both. Extra arguments go to ctest (for example -L base).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
# The sanitizer options are the tests' own CTest properties (cmake/engine.cmake).
status=0
# The state hash test (label statehash) of the sanitizer build compares its hash file with
# the one the release build's test wrote in this run.
hashes="$top/build/release/tests/game/demo_state.hash"
rm -f "$hashes"
for config in release asan; do
  echo "== $config"
  bash "$top/scripts/build.sh" "$config"
  reference=""
  if [ "$config" = asan ]; then reference="$hashes"; fi
  (cd "$top/build/$config" && ENGINE_STATE_HASH_REFERENCE="$reference" xvfb-run -a -s "-screen 0 1280x1024x24" \
      ctest --output-on-failure -j "$(nproc)" "$@") || status=1
done
echo "== tsan"
bash "$top/scripts/build.sh" tsan
# The main window's signal flag is set on whichever thread takes the signal (platform_desktop).
# The GL driver's own races are left to it (tests/d3d9/tsan.supp).
for suite in audio_stream/audio_stream_tests net/net_tests platform_desktop/platform_desktop_tests d3d9/d3d9_tests; do
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 suppressions=$top/tests/d3d9/tsan.supp} \
    "$top/build/tsan/tests/$suite" || status=1
done
exit $status
