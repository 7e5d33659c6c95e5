#!/usr/bin/env bash
# screenshot.sh OUT.png [FRAME]: a picture of the game's window in mid-match. Starts the game
# of build/release (or $GAME_RUN_FOLDER) from a copy of its run folder (the executable and
# "res.dat") on a display of its own (Xvfb), lets the match run FRAME frames from its first
# drawn frame (default 300, five seconds), photographs the window with xwd, converts it to PNG
# (netpbm) and lets the game end in order. Exit status: 0 with the picture written, 1 when
# anything failed. SCREENSHOT_HOLD="x Up" holds those keys (xdotool names) until the picture.
set -euo pipefail
if [ "${1:-}" = "--inner" ]; then
  shift
  out=$1 frame=$2 folder=$3
  cd "$folder"
  fail() {
    echo "screenshot.sh: $1" >&2
    kill "$pid" 2>/dev/null || true
    cat game.out game.log >&2 2>/dev/null || true
    exit 1
  }
  # The match ends five seconds after the picture; SDL_AUDIODRIVER keeps it off the sound card.
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
    ./game --answers answers.txt --frames $((frame + 300)) >game.out 2>&1 &
  pid=$!
  # No window manager: the game's window is the one window of its process. A loaded machine
  # (a sanitizer build, tests in parallel) can take long to get there.
  start=$SECONDS
  until window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1) && [ -n "$window" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the game ended without opening a window"
    [ $((SECONDS - start)) -lt 120 ] || fail "the game opened no window within two minutes"
    sleep 0.1
  done
  # The window opens before the match is set up, which can take seconds more: the frames are
  # counted from the first one drawn (the window shows more than one colour; a dump of the
  # window alone is in false colours, which is enough for that).
  drawn() {
    local colours
    colours=$(xwd -silent -id "$window" 2>/dev/null | xwdtopnm 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l) ||
      return 1
    [ "$colours" -ge 2 ]
  }
  start=$SECONDS
  until drawn; do
    xwininfo -id "$window" >/dev/null 2>&1 || fail "the game's window closed before it showed a frame"
    [ $((SECONDS - start)) -lt 120 ] || fail "the game drew nothing in its window within two minutes"
    sleep 0.1
  done
  # The root window, cut to the game's window: without a window manager no colormap of the
  # window's own visual is installed, and a dump of the window alone comes out in false colours.
  geometry=$(xwininfo -id "$window")
  field() { echo "$geometry" | sed -n "s/^ *$1: *\(-\{0,1\}[0-9]*\).*/\1/p"; }
  x=$(field "Absolute upper-left X") y=$(field "Absolute upper-left Y")
  width=$(field Width) height=$(field Height)
  # $SCREENSHOT_HOLD: keys (xdotool names, e.g. "x Up") held down from the first drawn frame
  # until the picture is taken.
  hold=${SCREENSHOT_HOLD:-}
  if [ -n "$hold" ]; then
    xdotool windowfocus --sync "$window" || fail "the game's window took no focus"
    # shellcheck disable=SC2086
    xdotool keydown $hold
  fi
  # Frames run at 60 a second.
  sleep "$(echo "scale=3; $frame / 60" | bc)"
  xwd -silent -root -out shot.xwd
  # shellcheck disable=SC2086
  if [ -n "$hold" ]; then xdotool keyup $hold; fi
  # The window outlived the dump, so the dump shows it.
  xwininfo -id "$window" >/dev/null 2>&1 || fail "the game ended before the picture"
  xwdtopnm shot.xwd 2>/dev/null | pnmcut -left "$x" -top "$y" -width "$width" -height "$height" | pnmtopng >"$out"
  if ! timeout 120 tail --pid="$pid" -f /dev/null; then
    kill "$pid" 2>/dev/null || true
  fi
  status=0
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "screenshot.sh: the game ended with status $status" >&2
    cat game.out game.log >&2 2>/dev/null || true
    exit 1
  fi
  exit 0
fi

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ "$1" = "--help" ] || [ "$1" = "-h" ]; then
  echo "usage: screenshot.sh OUT.png [FRAME]   (FRAME: match frames before the picture, default 300)" >&2
  [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]
  exit $?
fi
top=$(cd "$(dirname "$0")/.." && pwd)
run=${GAME_RUN_FOLDER:-$top/build/release/game}
frame=${2:-300}
case "$frame" in ''|*[!0-9]*) echo "screenshot.sh: FRAME must be a number of frames" >&2; exit 1 ;; esac
for f in game res.dat; do
  [ -f "$run/$f" ] || { echo "screenshot.sh: no $run/$f (build first: bash scripts/build.sh release)" >&2; exit 1; }
done
out=$(realpath -m "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$run/game" "$run/res.dat" "$work/"
printf 'dialog config\nclick ゲーム開始\ndialog 101\nclick 1\n' >"$work/answers.txt"
# The screen is larger than any window the configuration offers, so all of it is on screen.
xvfb-run -a -s "-screen 0 2048x1536x24" bash "$0" --inner "$out" "$frame" "$work"
