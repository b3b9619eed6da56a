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

# The Windows icon (the program's file and the archives it opens): PNG
# images in one .ico, as Windows reads them since Vista. Needs python3.
python3 - "$here/hicolor" "$here/../windows/tarvelo.ico" <<'PY'
import struct, sys
folder, out = sys.argv[1], sys.argv[2]
sizes = [16, 24, 32, 48, 64, 128, 256]
images = [open(f"{folder}/{s}x{s}/apps/tarvelo.png", "rb").read() for s in sizes]
head = struct.pack("<HHH", 0, 1, len(images))
offset = len(head) + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(out, "wb").write(head + entries + b"".join(images))
PY
