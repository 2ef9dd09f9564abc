#!/usr/bin/env python3
"""Writes the interface's plain shapes under assets/UI/: a white rounded plate the panels slice
into any size (Plate.png, its corner radius fits the 40-texel slice border the scene uses), a
white disc (Disc.png) for touch marks and dots, and a coin (Coin.png) for the money counter.
White shapes are tinted by the scene. Standard library only. Re-run after changing a shape."""
import math
import os

from pngfile import write_rgba

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "UI")
SUPER = 4  # samples per pixel along each axis, for smooth edges


def render(path, size, colour_at):
    """`colour_at(x, y)` gives (r, g, b, a) in 0..1 for a point in 0..size, or None outside."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    c = colour_at(px + (sx + 0.5) / SUPER, py + (sy + 0.5) / SUPER)
                    if c is None:
                        continue
                    r, g, b, a = c
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SUPER * SUPER
            a = acc[3] / n
            if a > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [1.0, 1.0, 1.0]
            row.extend(int(round(v * 255)) for v in rgb + [a])
        rows.append(row)
    write_rgba(path, size, size, rows)


def rounded(size, radius):
    def inside(x, y):
        cx = min(max(x, radius), size - radius)
        cy = min(max(y, radius), size - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return lambda x, y: (1, 1, 1, 1) if inside(x, y) else None


def disc(size):
    c = size / 2
    return lambda x, y: (1, 1, 1, 1) if (x - c) ** 2 + (y - c) ** 2 <= c * c else None


def coin(size):
    c = size / 2
    rim, face, shade = (0.80, 0.50, 0.05), (1.0, 0.80, 0.15), (0.93, 0.62, 0.08)

    def at(x, y):
        d = math.hypot(x - c, y - c)
        if d > c:
            return None
        if d > c * 0.80:
            return rim + (1,)
        # A raised bar across the face, the coin's mark.
        if abs(x - c) < c * 0.16 and abs(y - c) < c * 0.45:
            return shade + (1,)
        return face + (1,)
    return at


if __name__ == "__main__":
    render(os.path.join(OUT, "Plate.png"), 96, rounded(96, 36))
    render(os.path.join(OUT, "Disc.png"), 128, disc(128))
    render(os.path.join(OUT, "Coin.png"), 96, coin(96))
