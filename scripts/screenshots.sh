#!/usr/bin/env bash
# Makes the README's pictures from the current build: runs the automatic show in
# a window of 1280x720 under a virtual X server of its own, from a scratch working
# directory that links the run-time tree, and takes screenshots of the window at
# chosen moments of the timeline (a frame of each scene, and the test scene's
# close-up of the two goblins with a crop of their elbows side by side). They are
# written as JPEG files of modest size into docs/images.
#
#     bash scripts/screenshots.sh [build folder]
#
# Needs the build (scripts/build.sh) and the packages scripts/install-deps.sh
# installs (xvfb, xdotool, imagemagick). Takes about three and a half minutes:
# the show runs on real time, however slowly the software renderer draws.
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."
root=$(pwd)
build=$(readlink -f "${1:-build}")
runtime="$build/runtime"
out="$root/docs/images"
[ -x "$runtime/kav" ] || { echo "screenshots.sh: no program at $runtime/kav; run scripts/build.sh first" >&2; exit 1; }
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
kav_pid=""
cleanup() {
  if [ -n "$kav_pid" ]; then kill "$kav_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: the server picks a free number and writes it to a file.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_number=""
for _ in $(seq 1 300); do
  display_number=$(head -n 1 "$work/display")
  [ -n "$display_number" ] && break
  sleep 0.1
done
[ -n "$display_number" ] || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
export XDG_RUNTIME_DIR="$work"
export SDL_AUDIODRIVER=dummy

for entry in kav shaders models sound; do ln -s "$runtime/$entry" "$work/$entry"; done
(cd "$work" && exec ./kav 0 1280 720 >"$work/kav.log" 2>&1) &
kav_pid=$!

# The timeline counts from the first frame.
first_frame="The show is running: its first frame is drawn."
for _ in $(seq 1 600); do
  grep -qF "$first_frame" "$work/kav.log" && break
  kill -0 "$kav_pid" 2>/dev/null || { cat "$work/kav.log" >&2; echo "screenshots.sh: kav ended early" >&2; exit 1; }
  sleep 0.1
done
grep -qF "$first_frame" "$work/kav.log" || { echo "screenshots.sh: no first frame within a minute" >&2; exit 1; }
start=$(date +%s.%N)
window=$(xdotool search --name "KAV WS2020 - Tarsevo" | tail -n 1)

# Seconds after the first frame, and the picture's name. The scenes start at 10,
# 52, 108 and 153 s; the test scene's camera holds still before the goblins from
# 30 to 32 s into it.
shots=(
  "5 opening-page"
  "32 scene02-gallery"
  "85 scene03-hall"
  "126 test-scene"
  "139 goblins-close-up"
  "195 scene04-street"
)
mkdir -p "$out"
for shot in "${shots[@]}"; do
  read -r at name <<<"$shot"
  wait_for=$(awk -v s="$start" -v a="$at" -v n="$(date +%s.%N)" 'BEGIN { w = s + a - n; print (w > 0 ? w : 0) }')
  sleep "$wait_for"
  import -window "$window" "$work/$name.png"
  if [ -n "${SCREENSHOTS_RAW:-}" ]; then mkdir -p "$SCREENSHOTS_RAW" && cp "$work/$name.png" "$SCREENSHOTS_RAW/"; fi
  convert "$work/$name.png" -resize 960x540 -strip -quality 82 "$out/$name.jpg"
  echo "screenshots.sh: $name at $at s"
  if [ "$name" = goblins-close-up ]; then
    # The arms of both goblins side by side at twice their size: left the one
    # skinned around centers of rotation, right the one with dual quaternions.
    convert \( "$work/$name.png" -crop 290x170+340+285 +repage \) \
      \( -size 8x170 xc:white \) \( "$work/$name.png" -crop 290x170+690+285 +repage \) \
      +append -resize 200% -strip -quality 85 "$out/goblins-elbows.jpg"
  fi
done

xdotool key --window "$window" Escape
for _ in $(seq 1 100); do
  kill -0 "$kav_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q "Validation Error:" "$work/kav.log"; then echo "screenshots.sh: the validation layer reported errors" >&2; fi
du -ch "$out"/*.jpg | tail -n 1
