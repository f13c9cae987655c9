#!/usr/bin/env python3
"""Checks a cockpit preview that the window shows scaled, above 96 dots per inch, in a screenshot.

The window's preview panel is at LEFT, TOP (WIDTH x HEIGHT) on the screen. SHARP is the cockpit's
picture resampled to the scaled size with the preview's filter (vantorel-cli resize of the
extracted picture): the panel must show it pixel for pixel, wherever no outline lies over it.
PLAIN and MARKED are the preview without and with outlines as the window shows them at 96 dpi;
the outlines must be there at their scaled size: outline-yellow pixels beyond the picture's own,
well more than MARKED's outlines have (1.5 times as long at a scale of 1.5).

usage: scaled_preview.py SCREEN.ppm LEFT TOP WIDTH HEIGHT SHARP.ppm PLAIN.ppm MARKED.ppm SCALE
Exit 0 when both hold; 1 otherwise. Prints what it found either way."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import find_preview  # noqa: E402  (the screenshot reader the window tests share)

YELLOW = b"\xff\xff\x00"
# Of the picture's pixels outside the outlines that must match exactly: a pointer left over the
# panel may hide a few.
SHARE = 0.99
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
    screen_path, left, top, width, height, sharp_path, plain_path, marked_path, scale = sys.argv[1:10]
    left, top, width, height, scale = int(left), int(top), int(width), int(height), float(scale)
    sw, sh, screen = read_ppm(screen_path)
    w, h, sharp = read_ppm(sharp_path)
    pw, ph, plain = read_ppm(plain_path)
    mw, mh, marked = read_ppm(marked_path)
    outline = sum(1 for y in range(mh) for x in range(mw) if marked[y][x] == YELLOW and plain[y][x] != YELLOW)
    print(f"panel {width}x{height} at {left},{top}; the picture at the scaled size is {w}x{h}; "
          f"{outline} outline pixels at 96 dpi")
    ok = True
    if width < w or height < h:
        print("the panel is smaller than the picture at the scaled size")
        ok = False

    def on_screen(x, y):
        return 0 <= x < sw and 0 <= y < sh

    # The panel's top left corner is the picture's; a frame's rounding may move it a pixel or two.
    best, best_at = -1, (0, 0)
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            hits = 0
            for y in range(0, h, 3):
                for x in range(0, w, 3):
                    X, Y = left + dx + x, top + dy + y
                    hits += on_screen(X, Y) and screen[Y][X] == sharp[y][x]
            if hits > best:
                best, best_at = hits, (dx, dy)
    dx, dy = best_at
    matched = compared = extra_yellow = 0
    for y in range(h):
        for x in range(w):
            X, Y = left + dx + x, top + dy + y
            if not on_screen(X, Y):
                continue
            got = screen[Y][X]
            if got == YELLOW and sharp[y][x] != YELLOW:
                extra_yellow += 1
                continue
            compared += 1
            matched += got == sharp[y][x]
    share = matched / max(compared, 1)
    print(f"at offset {dx},{dy}: {share:.2%} of the picture's pixels outside the outlines match the "
          f"picture resampled to {w}x{h}; {extra_yellow} outline-yellow pixels beyond the picture's own")
    if share < SHARE:
        print(f"less than {SHARE:.0%} of the panel is the picture resampled to the scaled size")
        ok = False
    if extra_yellow < outline * scale * OUTLINE_SHARE:
        print(f"too few outline-yellow pixels for outlines {scale} times as long as the {outline} at 96 dpi")
        ok = False
    return 0 if ok else 1


sys.exit(main())
