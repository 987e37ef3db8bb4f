#!/usr/bin/python3
"""png_check.py PNG INDEXES PALETTE: decodes the PNG with PIL and compares it with the expected
palette indexes (raw bytes, one per pixel) and palette (raw RGB triples). Prints "ok" or why not."""
import sys

from PIL import Image

png, indexes, palette = sys.argv[1:4]
img = Image.open(png)
img.load()
want_idx = open(indexes, "rb").read()
want_pal = open(palette, "rb").read()
if img.mode != "P":
    sys.exit("mode %s, not P" % img.mode)
got_pal = bytes(img.getpalette()[: len(want_pal)])
if got_pal != want_pal:
    sys.exit("palette differs")
got = img.tobytes()
if got != want_idx:
    at = next(i for i in range(min(len(got), len(want_idx))) if got[i] != want_idx[i]) if len(got) == len(want_idx) else -1
    sys.exit("pixels differ (sizes %d/%d, first at %d)" % (len(got), len(want_idx), at))
# The decoded colours are the palette's colours of the indexes.
rgb = img.convert("RGB").tobytes()
for i in (0, len(want_idx) // 2, len(want_idx) - 1):
    k = want_idx[i]
    if rgb[3 * i:3 * i + 3] != want_pal[3 * k:3 * k + 3]:
        sys.exit("colour of pixel %d differs" % i)
print("ok %dx%d" % img.size)
