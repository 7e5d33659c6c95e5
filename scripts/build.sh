#!/usr/bin/env bash
# build.sh <release|asan>: configures and builds one configuration under build/<config>.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=OFF) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON) ;;
  # ThreadSanitizer: only the suites whose code runs threads of its own are built.
  tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE_THREAD=ON) ;;
  *) echo "build.sh: unknown configuration '$config' (release, asan or tsan)" >&2; exit 2 ;;
esac
cmake -S "$top" -B "$top/build/$config" -G Ninja "${flags[@]}" >/dev/null
if [ "$config" = tsan ]; then
  cmake --build "$top/build/$config" -j "$(nproc)" --target audio_stream_tests
else
  cmake --build "$top/build/$config" -j "$(nproc)"
fi
