#!/usr/bin/env bash
# Renders the program icon's PNGs (the usual hicolor sizes) from its SVG.
# The PNGs are kept in the repository, so building never needs this; run it
# after changing the drawing. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
svg="$here/hicolor/scalable/apps/tarvelo.svg"
for size in 16 22 24 32 48 64 128 256; do
  out="$here/hicolor/${size}x${size}/apps/tarvelo.png"
  mkdir -p "$(dirname "$out")"
  rsvg-convert --width "$size" --height "$size" --format png "$svg" --output "$out"
done
