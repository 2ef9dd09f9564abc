#!/usr/bin/env python3
"""Writes the small sample video clip (a folder of PNG frames) used by the cross-promotion
button until the publisher ships real ones: a ball bouncing over a gradient, 8 frames of 64 x 64.
Standard library only (zlib), so it runs anywhere python3 does."""
import json
import math
import os

from pngfile import write_rgba

W = H = 64
FRAMES = 8
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Video", "Promo_Sample")


def png(path, rows):
    write_rgba(path, W, H, rows)


def frame(i):
    t = i / FRAMES
    cx = 32 + 18 * math.cos(2 * math.pi * t)
    cy = 44 - 26 * abs(math.sin(math.pi * t))  # image rows run downwards
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            r, g, b = 40 + 2 * y, 90 + y, 200 - y  # sky gradient
            if y >= 56:
                r, g, b = 60, 170, 80  # floor
            d = math.hypot(x - cx, y - cy)
            if d < 8:
                shade = 1.0 - 0.04 * d
                r, g, b = int(250 * shade), int(200 * shade), int(40 * shade)
            if y < 3 and x < (i + 1) * W // FRAMES:
                r, g, b = 255, 255, 255  # progress bar: which frame this is
            row += [min(r, 255), min(g, 255), min(b, 255), 255]
        rows.append(row)
    return rows


def main():
    os.makedirs(OUT, exist_ok=True)
    for i in range(FRAMES):
        png(os.path.join(OUT, "frame_%02d.png" % i), frame(i))
    with open(OUT + ".json", "w") as f:
        json.dump({"type": "VideoClip", "frames": "Promo_Sample", "frameRate": 8}, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
