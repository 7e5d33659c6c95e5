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
# ccache, when the machine has it, shares objects between checkouts (it is not required).
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$top/build/$config" -G Ninja "${flags[@]}" >/dev/null
if [ "$config" = tsan ]; then
  cmake --build "$top/build/$config" -j "${ENGINE_BUILD_JOBS:-$(nproc)}" --target audio_stream_tests net_tests platform_desktop_tests d3d9_tests
else
  cmake --build "$top/build/$config" -j "${ENGINE_BUILD_JOBS:-$(nproc)}"
fi
