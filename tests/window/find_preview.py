#!/usr/bin/env python3
"""Finds a preview picture, pixel for pixel, inside a screenshot (both binary PPM files).

Exit 0 and print the position when found; exit 1 otherwise."""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", "binary 8-bit PPM expected"
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def main():
    sw, sh, screen = read_ppm(sys.argv[1])
    pw, ph, preview = read_ppm(sys.argv[2])
    for y in range(sh - ph + 1):
        start = 0
        while True:
            x3 = screen[y].find(preview[0], start)
            if x3 < 0:
                break
            start = x3 + 1
            if x3 % 3:
                continue
            if all(screen[y + r][x3:x3 + pw * 3] == preview[r] for r in range(ph)):
                print(f"found at {x3 // 3},{y}")
                return 0
    print("preview not found in the screenshot")
    return 1


if __name__ == "__main__":
    sys.exit(main())
