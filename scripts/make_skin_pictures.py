#!/usr/bin/env python3
"""Writes the skin shop's pictures: one 256 x 256 PNG per skin under assets/UI/Skin/ (three
products of the family on a transparent background, so a locked skin, drawn tinted black, shows
as a silhouette) and the frame ring drawn over each skin button (white, so the shop can tint it).
Standard library only (zlib), so it runs anywhere python3 does. Re-run after changing a shape."""
import math
import os

from pngfile import write_rgba

SIZE = 256
SUPER = 2  # samples per pixel along each axis, for smooth edges
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "UI", "Skin")


def write_png(path, pixels):
    write_rgba(path, SIZE, SIZE, (bytes(v for px in row for v in px) for row in pixels))


# ---- shapes: each is (inside(x, y) -> bool, colour); coordinates 0..1, y down ----

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry, angle=0.0):
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * c + dy * s, -dx * s + dy * c
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1

    return inside


def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if radius <= 0:
            return True
        qx = max(x0 + radius - x, 0, x - (x1 - radius))
        qy = max(y0 + radius - y, 0, y - (y1 - radius))
        return qx * qx + qy * qy <= radius * radius

    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit

    return inside


def crescent(cx, cy, r, cut_dx, cut_dy, cut_r):
    outer, inner = circle(cx, cy, r), circle(cx + cut_dx, cy + cut_dy, cut_r)
    return lambda x, y: outer(x, y) and not inner(x, y)


def shade(c, f):
    return tuple(min(255, max(0, int(v * f))) for v in c)


def rgb(r, g, b):
    return (int(r * 255), int(g * 255), int(b * 255))


# The product materials' colours (assets/Materials/Product, assets/Materials/Load).
APPLE, BANANA, PEANUT = rgb(0.86, 0.12, 0.12), rgb(0.98, 0.84, 0.22), rgb(0.66, 0.42, 0.2)
MELON, GRAPE, LEMON = rgb(0.42, 0.74, 0.3), rgb(0.52, 0.22, 0.62), rgb(0.86, 0.92, 0.24)
MILK, SPRITE, COKE = rgb(0.96, 0.96, 0.98), rgb(0.2, 0.72, 0.32), rgb(0.82, 0.06, 0.1)
B1, B2, B3 = rgb(0.96, 0.56, 0.14), rgb(0.22, 0.46, 0.86), rgb(0.76, 0.24, 0.2)
S1, S2, S3 = rgb(0.18, 0.7, 0.66), rgb(0.92, 0.46, 0.66), rgb(0.78, 0.62, 0.4)
LAPTOP, PHONE, MONITOR = rgb(0.75, 0.77, 0.8), rgb(0.12, 0.13, 0.16), rgb(0.24, 0.26, 0.3)
SCREEN = (90, 170, 235)
TAPE = (235, 215, 160)


def big_box(x0, y0, x1, y1, c):
    tape_w = (x1 - x0) * 0.16
    mid = (x0 + x1) / 2
    return [(rect(x0, y0, x1, y1, 0.02), c), (rect(x0, y0, x1, y0 + 0.04), shade(c, 0.8)),
            (rect(mid - tape_w / 2, y0, mid + tape_w / 2, y1), TAPE)]


def small_box(x0, y0, x1, y1, c):
    return [(rect(x0, y0, x1, y1, 0.03), c), (rect(x0 + 0.03, y0 + 0.03, x1 - 0.03, y0 + 0.07), shade(c, 1.25))]


def coin_stack(cx, bottom, count):
    gold, edge, r, ry, step = (250, 200, 50), (205, 150, 30), 0.15, 0.055, 0.06
    shapes = []
    for n in range(count):
        cy = bottom - ry - n * step
        shapes += [(rect(cx - r, cy, cx + r, cy + step), edge), (ellipse(cx, cy + step, r, ry), edge),
                   (ellipse(cx, cy, r, ry), gold)]
    top = bottom - ry - (count - 1) * step
    return shapes + [(ellipse(cx, top, r * 0.6, ry * 0.6), (255, 225, 110))]


SKINS = [
    # 0: apple, banana, peanut butter
    [(crescent(0.25, 0.5, 0.2, 0.07, -0.09, 0.19), BANANA),
     (rect(0.62, 0.42, 0.9, 0.78, 0.04), PEANUT), (rect(0.6, 0.34, 0.92, 0.44, 0.03), shade(PEANUT, 0.6)),
     (rect(0.64, 0.52, 0.88, 0.66), (240, 225, 190)),
     (circle(0.5, 0.62, 0.19), APPLE), (rect(0.49, 0.34, 0.52, 0.45), (110, 70, 30)),
     (ellipse(0.57, 0.38, 0.06, 0.03, -30), (70, 160, 60))],
    # 1: melon, grape, lemon
    [(circle(0.38, 0.56, 0.27), MELON)]
    + [(ellipse(0.38 + dx, 0.56, 0.02, 0.25), shade(MELON, 0.7)) for dx in (-0.13, 0.0, 0.13)]
    + [(circle(0.74 + dx, 0.36 + dy, 0.055), GRAPE)
       for dx, dy in ((-0.06, 0), (0.06, 0), (0, 0.08), (-0.11, 0.08), (0.11, 0.08), (-0.06, 0.16), (0.06, 0.16),
                      (0, 0.24))]
    + [(ellipse(0.66, 0.76, 0.17, 0.11, -10), LEMON), (circle(0.83, 0.73, 0.03), LEMON)],
    # 2: milk, lemonade, cola
    [(rect(0.1, 0.36, 0.36, 0.86, 0.02), MILK), (polygon([(0.1, 0.36), (0.23, 0.22), (0.36, 0.36)]), shade(MILK, 0.85)),
     (rect(0.1, 0.52, 0.36, 0.64), (70, 130, 220)),
     (rect(0.4, 0.4, 0.6, 0.88, 0.05), SPRITE), (rect(0.46, 0.22, 0.54, 0.42), SPRITE),
     (rect(0.45, 0.18, 0.55, 0.23), shade(SPRITE, 0.6)), (rect(0.4, 0.56, 0.6, 0.68), (230, 240, 230)),
     (rect(0.65, 0.4, 0.9, 0.88, 0.05), COKE), (rect(0.67, 0.37, 0.88, 0.42, 0.02), (200, 200, 205)),
     (ellipse(0.775, 0.64, 0.1, 0.035, -15), (250, 250, 250))],
    # 3: three big boxes
    big_box(0.08, 0.5, 0.46, 0.86, B1) + big_box(0.54, 0.5, 0.92, 0.86, B2) + big_box(0.3, 0.14, 0.7, 0.5, B3),
    # 4: small boxes, stacked
    small_box(0.1, 0.62, 0.38, 0.86, S1) + small_box(0.4, 0.62, 0.68, 0.86, S2) + small_box(0.7, 0.62, 0.94, 0.86, S3)
    + small_box(0.24, 0.38, 0.52, 0.62, S2) + small_box(0.54, 0.38, 0.82, 0.62, S1) + small_box(0.38, 0.14, 0.66, 0.38, S3),
    # 5: laptop, phone, monitor
    [(rect(0.2, 0.14, 0.8, 0.5, 0.02), MONITOR), (rect(0.23, 0.17, 0.77, 0.46), SCREEN),
     (rect(0.46, 0.5, 0.54, 0.58), MONITOR), (rect(0.36, 0.58, 0.64, 0.62, 0.01), MONITOR),
     (rect(0.1, 0.6, 0.5, 0.82, 0.02), LAPTOP), (rect(0.13, 0.63, 0.47, 0.8), SCREEN),
     (polygon([(0.04, 0.9), (0.08, 0.82), (0.52, 0.82), (0.56, 0.9)]), shade(LAPTOP, 0.85)),
     (rect(0.66, 0.56, 0.86, 0.92, 0.03), PHONE), (rect(0.68, 0.6, 0.84, 0.87), SCREEN)],
    # 6: gold coins (no product kinds yet)
    coin_stack(0.25, 0.84, 4) + coin_stack(0.75, 0.84, 3) + coin_stack(0.5, 0.9, 6),
    # 7: gems (no product kinds yet)
    [(polygon([(0.1, 0.6), (0.2, 0.5), (0.36, 0.5), (0.46, 0.6), (0.28, 0.86)]), (80, 200, 230)),
     (polygon([(0.54, 0.6), (0.64, 0.5), (0.8, 0.5), (0.9, 0.6), (0.72, 0.86)]), (230, 80, 160)),
     (polygon([(0.26, 0.3), (0.38, 0.16), (0.62, 0.16), (0.74, 0.3), (0.5, 0.6)]), (150, 90, 240)),
     (polygon([(0.26, 0.3), (0.38, 0.16), (0.5, 0.3)]), (190, 150, 255))],
]

OUTLINE = 0.018  # a light rim around the whole group keeps the pictures apart from a dark card


def render(shapes):
    rows = []
    step = 1.0 / (SIZE * SUPER)
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px * SUPER + sx + 0.5) * step
                    y = (py * SUPER + sy + 0.5) * step
                    colour = None
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    if colour is None:
                        rim = any(inside(x + dx, y + dy) for inside, _ in shapes
                                  for dx, dy in ((OUTLINE, 0), (-OUTLINE, 0), (0, OUTLINE), (0, -OUTLINE)))
                        if rim:
                            colour = (255, 255, 255)
                    if colour is not None:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = SUPER * SUPER
            row.append((int(r / a) if a else 0, int(g / a) if a else 0, int(b / a) if a else 0, int(255 * a / n)))
        rows.append(row)
    return rows


def frame():
    border, radius = 0.05, 0.11
    outer, inner = rect(0, 0, 1, 1, radius), rect(border, border, 1 - border, 1 - border, radius - border)
    return render([(lambda x, y: outer(x, y) and not inner(x, y), (255, 255, 255))])


def main():
    os.makedirs(OUT, exist_ok=True)
    for i, shapes in enumerate(SKINS):
        write_png(os.path.join(OUT, "Skin_%d.png" % i), render(shapes))
    write_png(os.path.join(OUT, "Frame.png"), frame())


if __name__ == "__main__":
    main()
