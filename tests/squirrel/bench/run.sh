#!/bin/sh
# run.sh SQ [OTHER_RUNNER]: times every benchmark script with the runner, and with a second
# runner (another Squirrel 2.2 implementation on the same machine) when one is given, followed
# by the ratio of the two times (ours / other; below 1 means ours is faster).
dir=$(dirname "$0")
seconds() {
  start=$(date +%s.%N)
  "$1" "$2" > /dev/null || { echo "$(basename "$2"): failed with $1" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
for script in "$dir"/*.nut; do
  name=$(basename "$script")
  ours=$(seconds "$1" "$script") || exit 1
  if [ -n "$2" ]; then
    other=$(seconds "$2" "$script") || exit 1
    printf '%-18s %6.3f s %6.3f s  ratio %5.2f\n' "$name" "$ours" "$other" \
      "$(echo "scale=4; $ours / $other" | bc)"
  else
    printf '%-18s %6.3f s\n' "$name" "$ours"
  fi
done
