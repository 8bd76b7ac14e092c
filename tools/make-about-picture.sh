#!/usr/bin/env bash
# Draws the About window's picture (218 x 207 JPEG, progressive) with
# ImageMagick: northern lights over a snowy ridge and a receiver dish, to go
# with the tune of the same name. The output is committed as
# resources/about.jpg; run this only to change it.
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")/.." && pwd)/resources/about.jpg}

convert -size 218x207 gradient:'#020814'-'#10305a' \
  \( -size 218x207 xc:none -fill none -strokewidth 14 \
     -stroke '#2fd08a' -draw 'bezier 0,70 60,30 120,95 218,40' \
     -stroke '#5ae0c0' -draw 'bezier 0,95 70,60 140,120 218,75' \
     -stroke '#8a5ad8' -draw 'bezier 10,50 80,15 150,60 218,20' \
     -blur 0x9 \) -compose screen -composite \
  -fill '#ffffff' \
  -draw 'point 12,14 point 40,8 point 77,22 point 103,6 point 131,17 point 170,9 point 199,28 point 25,40 point 188,52 point 150,35' \
  -fill '#dfe8f2' -stroke none -draw 'polygon 0,207 0,160 40,140 85,158 130,132 175,150 218,138 218,207' \
  -fill '#b9c8d8' -draw 'polygon 0,207 0,182 60,170 120,186 170,172 218,180 218,207' \
  -fill '#e8eef5' -stroke '#7f96b2' -strokewidth 2 -draw 'ellipse 150,120 26,19 200,380' \
  -stroke '#7f96b2' -strokewidth 2 -draw 'line 150,120 176,102' -draw 'line 150,139 145,150' -draw 'line 136,150 156,150' \
  -stroke none -fill '#ffffff' -font DejaVu-Sans-Bold -pointsize 17 -annotate +12+196 'NORVIK' \
  -interlace JPEG -quality 90 "$out"
