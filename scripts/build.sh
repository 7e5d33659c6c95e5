#!/usr/bin/env bash
# build.sh <release|asan>: configures and builds one configuration under build/<config>.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=OFF) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON) ;;
  *) echo "build.sh: unknown configuration '$config' (release or asan)" >&2; exit 2 ;;
esac
cmake -S "$top" -B "$top/build/$config" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$top/build/$config" -j "$(nproc)"
