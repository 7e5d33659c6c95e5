#!/bin/sh
# run.sh SQ [OTHER_RUNNER]: times every benchmark script with the runner (and a second runner,
# for comparison with another Squirrel 2.2 implementation on the same machine).
dir=$(dirname "$0")
for script in "$dir"/*.nut; do
  for runner in "$@"; do
    start=$(date +%s.%N)
    "$runner" "$script" > /dev/null || { echo "$(basename "$script"): failed with $runner"; exit 1; }
    end=$(date +%s.%N)
    printf '%-18s %-30s %6.3f s\n' "$(basename "$script")" "$(basename "$runner")" "$(echo "$end - $start" | bc)"
  done
done
