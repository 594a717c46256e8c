#!/usr/bin/env bash
# Draws the engine's default setup icon (a box with an arrow into it) at 48, 32 and 16 pixels,
# 32 bits per pixel: builder/default-icon.ico, which every setup without an `icon` carries.
set -euo pipefail
out=${1:-$(dirname "$0")/../../builder/default-icon.ico}
convert -size 256x256 xc:none \
  -fill '#2f6db5' -draw 'roundrectangle 24,56 232,232 24,24' \
  -fill '#5b93d6' -draw 'polygon 24,80 128,24 232,80 128,136' \
  -fill white -draw 'polygon 104,96 152,96 152,150 184,150 128,206 72,150 104,150' \
  -define icon:auto-resize=48,32,16 "$out"
