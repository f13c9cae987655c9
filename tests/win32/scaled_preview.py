#!/usr/bin/env python3
"""Checks a cockpit preview that the window shows scaled, above 96 dots per inch, in a screenshot.

The window's preview panel is at LEFT, TOP (WIDTH x HEIGHT) on the screen. PLAIN is the preview
without outlines and MARKED the one with them, both as the window shows them at 96 dpi. PLAIN
stretched by SCALE (nearest neighbour; a pixel may also come from a neighbouring source pixel, as
another rounding takes it) must match most of the panel, and the outlines must be there at their
scaled size: outline-yellow pixels beyond the stretched picture's own, well more than MARKED's
outlines have (1.5 times as long at a scale of 1.5).

usage: scaled_preview.py SCREEN.ppm LEFT TOP WIDTH HEIGHT PLAIN.ppm MARKED.ppm SCALE
Exit 0 when both hold; 1 otherwise. Prints what it found either way."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import find_preview  # noqa: E402  (the screenshot reader the window tests share)

YELLOW = b"\xff\xff\x00"
SHARE = 0.9  # of the stretched picture's pixels that must match
# Of the outline pixels at 96 dpi times the scale: overlaps and cut edges take a few.
OUTLINE_SHARE = 0.85


def read_ppm(path):
    width, height, rows = find_preview.read_ppm(path)
    return width, height, [Row(row) for row in rows]


class Row:
    """A picture's row; row[x] is the pixel at x, three bytes."""

    def __init__(self, data):
        self.data = data

    def __getitem__(self, x):
        return self.data[x * 3:x * 3 + 3]


def main():
    screen_path, left, top, width, height, plain_path, marked_path, scale = sys.argv[1:9]
    left, top, width, height, scale = int(left), int(top), int(width), int(height), float(scale)
    sw, sh, screen = read_ppm(screen_path)
    pw, ph, plain = read_ppm(plain_path)
    mw, mh, marked = read_ppm(marked_path)
    outline = sum(1 for y in range(mh) for x in range(mw) if marked[y][x] == YELLOW and plain[y][x] != YELLOW)
    w, h = round(pw * scale), round(ph * scale)
    print(f"panel {width}x{height} at {left},{top}; the stretched preview is {w}x{h}; "
          f"{outline} outline pixels at 96 dpi")
    ok = True
    if width < w or height < h:
        print(f"the panel is smaller than the stretched preview")
        ok = False

    def source(x, y):
        return min(int(x / scale), pw - 1), min(int(y / scale), ph - 1)

    best, best_at = -1, (0, 0)
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            hits = 0
            for y in range(0, h, 3):  # every third row and column to choose the offset
                sy0 = source(0, y)[1]
                row = screen[top + dy + y] if 0 <= top + dy + y < sh else None
                for x in range(0, w, 3):
                    if row is None or not 0 <= left + dx + x < sw:
                        continue
                    sx = source(x, 0)[0]
                    hits += row[left + dx + x] == plain[sy0][sx]
            if hits > best:
                best, best_at = hits, (dx, dy)
    dx, dy = best_at
    matched = extra_yellow = 0
    for y in range(h):
        sy = source(0, y)[1]
        for x in range(w):
            sx = source(x, 0)[0]
            X, Y = left + dx + x, top + dy + y
            if not (0 <= X < sw and 0 <= Y < sh):
                continue
            got = screen[Y][X]
            near = [plain[j][i] for j in range(max(sy - 1, 0), min(sy + 2, ph))
                    for i in range(max(sx - 1, 0), min(sx + 2, pw))]
            if got == plain[sy][sx] or got in near:
                matched += 1
            if got == YELLOW and YELLOW not in near:
                extra_yellow += 1
    share = matched / (w * h)
    print(f"at offset {dx},{dy}: {share:.1%} of the stretched preview matches; "
          f"{extra_yellow} outline-yellow pixels beyond the picture's own")
    if share < SHARE:
        print(f"less than {SHARE:.0%} of the stretched preview is in the panel")
        ok = False
    if extra_yellow < outline * scale * OUTLINE_SHARE:
        print(f"too few outline-yellow pixels for outlines {scale} times as long as the {outline} at 96 dpi")
        ok = False
    return 0 if ok else 1


sys.exit(main())
