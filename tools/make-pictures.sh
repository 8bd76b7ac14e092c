#!/usr/bin/env bash
# Draws the program's own banner (800 x 108 JPEG) and window icon (64 x 64 PNG)
# with ImageMagick. The outputs are committed under resources/; run this only
# to change them.
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")/.." && pwd)/resources}

# Banner: a night sky over the horizon, an orbit arc with a satellite, a dish
# on the right; only the top 89 rows show in the window.
convert -size 800x108 gradient:'#07142e'-'#1d4f7a' \
  -fill '#ffffff' \
  -draw 'point 40,12 point 95,30 point 160,8 point 230,24 point 310,14 point 377,33 point 450,9 point 520,27 point 585,16 point 640,35 point 700,11 point 760,29' \
  -fill '#c8d8ff' \
  -draw 'circle 128,20 129,21 circle 415,18 416,19 circle 612,8 613,9' \
  -fill none -stroke '#6fa8dc' -strokewidth 1.5 -draw 'ellipse 400,150 520,110 200,340' \
  -fill '#d9e6f2' -stroke '#9fc5e8' -strokewidth 1 \
  -draw 'rectangle 512,40 532,52' -draw 'rectangle 493,44 509,48' -draw 'rectangle 535,44 551,48' \
  -fill '#0b1a33' -stroke '#0b1a33' -draw 'rectangle 0,86 800,108' \
  -fill '#e8eef5' -stroke '#7f96b2' -strokewidth 2 -draw 'ellipse 705,60 30,22 200,380' \
  -stroke '#7f96b2' -draw 'line 705,60 735,40' -draw 'line 705,82 700,86' \
  -stroke none -fill '#ffffff' -font DejaVu-Sans-Bold -pointsize 34 -annotate +24+62 'NORVIK' \
  -fill '#9fc5e8' -font DejaVu-Sans -pointsize 13 -annotate +28+80 'receiver control for Enigma2' \
  -quality 90 "$out/banner.jpg"

# Icon: a dish on a maroon tile.
convert -size 64x64 xc:none -fill '#800000' -draw 'roundrectangle 2,2 61,61 10,10' \
  -fill '#eeeeee' -stroke '#eeeeee' -strokewidth 1 -draw 'ellipse 28,34 18,13 210,390' \
  -stroke '#eeeeee' -strokewidth 3 -draw 'line 28,34 46,18' -draw 'line 28,47 22,56' -draw 'line 16,56 36,56' \
  "$out/icon.png"
