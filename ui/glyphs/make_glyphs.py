#!/usr/bin/env python3
"""Draws the glyphs of the main window's speed buttons as XPM files beside
this script; the window icon is the program icon in packaging/icons. Each
glyph gets a normal image and a disabled one (the shape embossed in grey and
white, as flat buttons show a disabled glyph). Run it again after changing
a drawing; the XPM files are kept in the repository, so building needs no
Python."""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
T = None  # transparent


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[T] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(n + 1):
            t = i / n if n else 0
            self.set(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), c)

    def polygon(self, pts, fill, edge=None):
        ys = [p[1] for p in pts]
        for y in range(min(ys), max(ys) + 1):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if ya == yb:
                    continue
                if min(ya, yb) <= y + 0.5 < max(ya, yb):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                # pixels whose centres lie inside
                for x in range(math.ceil(xs[i] - 0.5), math.floor(xs[i + 1] - 0.5) + 1):
                    self.set(x, y, fill)
        if edge:
            for i in range(len(pts)):
                self.line(*pts[i], *pts[(i + 1) % len(pts)], edge)


def luminance(c):
    r, g, b = int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16)
    return 0.299 * r + 0.587 * g + 0.114 * b


def disabled(src):
    """Dark pixels become grey, with a white copy one pixel down and right."""
    out = Canvas(src.w, src.h)
    dark = [[c is not T and luminance(c) < 200 for c in row] for row in src.px]
    for y in range(src.h):
        for x in range(src.w):
            if dark[y][x]:
                out.set(x + 1, y + 1, "#FFFFFF")
    for y in range(src.h):
        for x in range(src.w):
            if dark[y][x]:
                out.set(x, y, "#808080")
    return out


def write_xpm(canvas, name):
    colours = sorted({c for row in canvas.px for c in row if c is not T})
    keys = " .#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    table = {T: " "}
    for i, c in enumerate(colours):
        table[c] = keys[i + 1]
    lines = ['"%d %d %d 1",' % (canvas.w, canvas.h, len(colours) + 1), '"  c None",']
    lines += ['"%s c %s",' % (table[c], c) for c in colours]
    rows = ['"%s"' % "".join(table[c] for c in row) for row in canvas.px]
    ident = name.replace("-", "_")
    text = "/* XPM */\nstatic const char *%s[] = {\n%s\n%s\n};\n" % (ident, "\n".join(lines), ",\n".join(rows))
    with open(os.path.join(HERE, name + ".xpm"), "w") as f:
        f.write(text)


INK = "#000000"


def arrow(up):
    c = Canvas(16, 16)
    green, light = "#1E7B34", "#4CC36A"
    pts = [(7, 1), (14, 8), (10, 8), (10, 14), (4, 14), (4, 8), (0, 8)]
    c.polygon(pts, light, green)
    if not up:
        c.px.reverse()
    return c


def folder():
    c = Canvas(16, 16)
    dark, body, flap = "#8A6A00", "#F4C542", "#FFE08A"
    c.polygon([(1, 3), (6, 3), (7, 4), (13, 4), (13, 13), (1, 13)], body, dark)
    c.polygon([(3, 7), (15, 7), (13, 13), (1, 13)], flap, dark)
    return c


def export():
    c = Canvas(16, 16)
    paper, edge, arrowc = "#FFFFFF", "#404040", "#1F5FBF"
    c.rect(1, 1, 9, 14, paper)
    c.frame(1, 1, 9, 14, edge)
    for y in (4, 6, 8, 10):
        c.line(3, y, 7, y, "#A0A0A0")
    c.polygon([(7, 6), (11, 6), (11, 3), (15, 8), (11, 13), (11, 10), (7, 10)], "#5A9BF0", arrowc)
    return c


def cross():
    c = Canvas(16, 16)
    red, dark = "#E03030", "#8C0000"
    for d in range(-1, 2):
        c.line(3 + d, 2, 13 + d, 12, red)
        c.line(13 + d, 2, 3 + d, 12, red)
    c.line(2, 2, 12, 12, dark)
    c.line(14, 2, 4, 12, dark)
    return c


def plus():
    c = Canvas(16, 16)
    green, dark = "#3DBB4F", "#1E7B34"
    c.rect(6, 2, 9, 13, green)
    c.rect(2, 6, 13, 9, green)
    c.polygon([(6, 2), (10, 2), (10, 6), (14, 6), (14, 10), (10, 10), (10, 14), (6, 14), (6, 10), (2, 10), (2, 6), (6, 6)], green, dark)
    return c


def door():
    c = Canvas(16, 16)
    wood, dark, arrowc = "#B5651D", "#5C3310", "#C02020"
    c.rect(2, 1, 9, 14, "#D0D0D0")
    c.frame(2, 1, 9, 14, dark)
    c.polygon([(3, 2), (8, 4), (8, 15), (3, 13)], wood, dark)
    c.set(7, 9, "#FFD700")
    c.polygon([(10, 7), (12, 7), (12, 5), (15, 8), (12, 11), (12, 9), (10, 9)], "#F05050", arrowc)
    return c


GLYPHS = {
    "moveup": arrow(True),
    "movedown": arrow(False),
    "open": folder(),
    "export": export(),
    "delete": cross(),
    "add": plus(),
    "exit": door(),
}

if __name__ == "__main__":
    for name, canvas in GLYPHS.items():
        write_xpm(canvas, name)
        write_xpm(disabled(canvas), name + "-disabled")
