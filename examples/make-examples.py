#!/usr/bin/env python3
"""Draws the two sample cockpits and writes them as cockpit files.

Each picture is our own drawing, made here from simple shapes: the view from the driver's seat
over a dark dashboard, with round dials, rev lights and a steering wheel. It is stored as an
8-bit run-length encoded PCX with its 256-colour trailer, inside a cockpit file whose instrument
positions sit on the drawn instruments.

usage: make-examples.py [OUTDIR]   (default: the folder of this script)
"""
import math
import os
import struct
import sys

# Palette: index -> (r, g, b)
PALETTE = [(0, 0, 0)] * 256
COLOURS = {
    "sky": (96, 150, 220), "grass": (40, 140, 60), "track": (90, 90, 96), "kerb": (220, 40, 40),
    "body": (200, 20, 30), "dash": (30, 30, 36), "dial": (235, 235, 225), "ring": (160, 160, 170),
    "needle": (230, 60, 20), "wheel": (20, 20, 22), "grip": (60, 60, 70), "led_g": (40, 220, 60),
    "led_r": (240, 30, 30), "led_y": (250, 210, 30), "lcd": (120, 170, 110), "white": (255, 255, 255),
}
INDEX = {}
for i, (name, rgb) in enumerate(COLOURS.items()):
    PALETTE[i] = rgb
    INDEX[name] = i


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = bytearray([INDEX[fill]]) * (w * h)

    def rect(self, x0, y0, x1, y1, c):
        x0, y0, x1, y1 = max(0, x0), max(0, y0), min(self.w, x1), min(self.h, y1)
        for y in range(y0, y1):
            self.px[y * self.w + x0:y * self.w + x1] = bytes([INDEX[c]]) * max(0, x1 - x0)

    def disc(self, cx, cy, r, c, inner=0):
        for y in range(max(0, int(cy - r)), min(self.h, int(cy + r) + 1)):
            for x in range(max(0, int(cx - r)), min(self.w, int(cx + r) + 1)):
                d = math.hypot(x - cx, y - cy)
                if inner <= d <= r:
                    self.px[y * self.w + x] = INDEX[c]

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for s in range(steps + 1):
            t = s / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c)


def draw(w, h):
    k = w / 640  # drawn for 640 x 480, scaled for smaller pictures
    c = Canvas(w, h, "sky")
    horizon = int(h * 0.42)
    c.rect(0, horizon, w, h, "grass")
    for y in range(horizon, h):  # the track narrows towards the horizon
        half = int((y - horizon) * 1.6 + 8 * k)
        c.rect(w // 2 - half, y, w // 2 + half, y + 1, "track")
        c.rect(w // 2 - half - int(6 * k), y, w // 2 - half, y + 1, "kerb" if (y // 6) % 2 else "white")
        c.rect(w // 2 + half, y, w // 2 + half + int(6 * k), y + 1, "kerb" if (y // 6) % 2 else "white")
    # the car's body and the dashboard
    c.rect(0, int(h * 0.62), w, h, "body")
    c.rect(int(w * 0.18), int(h * 0.66), int(w * 0.82), h, "dash")
    # rev lights
    for i, col in enumerate(["led_g", "led_g", "led_y", "led_r"]):
        c.disc(int((232 + 18 * i) * k), int(h * 0.70), 6 * k, col)
    # dials
    for cx in (200, 440):
        cxk, cy, r = cx * k, h * 0.82, 44 * k
        c.disc(cxk, cy, r, "ring")
        c.disc(cxk, cy, r - 4 * k, "dial")
        c.line(cxk, cy, cxk + r * 0.7 * math.cos(-2.4), cy + r * 0.7 * math.sin(-2.4), "needle", 3 * k)
    # LCD and steering wheel
    c.rect(int(286 * k), int(h * 0.74), int(354 * k), int(h * 0.80), "lcd")
    c.disc(w / 2, h * 1.02, 150 * k, "wheel", inner=128 * k)
    c.rect(int(w / 2 - 150 * k), int(h * 0.96), int(w / 2 - 110 * k), h, "grip")
    c.rect(int(w / 2 + 110 * k), int(h * 0.96), int(w / 2 + 150 * k), h, "grip")
    return c


def pcx_8bit(canvas):
    bpl = canvas.w + (canvas.w & 1)  # BytesPerLine is even
    header = struct.pack("<BBBBHHHHHH48sBBHH58s", 10, 5, 1, 8, 0, 0, canvas.w - 1, canvas.h - 1, 72, 72,
                         bytes(48), 0, 1, bpl, 1, bytes(58))
    data = bytearray()
    for y in range(canvas.h):
        line = canvas.px[y * canvas.w:(y + 1) * canvas.w] + bytes(bpl - canvas.w)
        i = 0
        while i < len(line):
            run = 1
            while i + run < len(line) and run < 63 and line[i + run] == line[i]:
                run += 1
            if run > 1 or line[i] >= 0xC0:
                data += bytes([0xC0 | run, line[i]])
            else:
                data.append(line[i])
            i += run
    trailer = bytes([12]) + b"".join(bytes(rgb) for rgb in PALETTE)
    return header + bytes(data) + trailer


def cockpit_file(type_byte, version, picture, name, coords, lcd_byte):
    """coords: the 29 (x, y) pairs in element order."""
    slots = [300, 316, 324, 332, 340, 348, 356, 364, 372, 420, 380, 388, 396, 404, 412,
             244, 252, 260, 268, 276, 284, 292, 308, 436, 428, 444, 452, 460, 468]
    b = bytearray(1000)
    b[0:6] = b"VTLCPT"
    b[6], b[7] = version, type_byte
    size = str(len(picture)).encode()
    b[10] = len(size)
    b[32:32 + len(size)] = size
    for off, (x, y) in zip(slots, coords):
        b[off:off + 2] = struct.pack("<H", x)
        b[off + 4:off + 6] = struct.pack("<H", y)
    b[480] = lcd_byte
    b[762] = len(name)
    b[763:763 + len(name)] = name.encode("cp1252")
    assert 1000 + len(picture) <= 150001, "picture too large for a cockpit file"
    return bytes(b) + picture


def layout(w, h):
    """Instrument positions on the drawing, in picture pixels (drawn for 640 x 480)."""
    def p(x, y):
        return (x * w // 640, y * h // 480)
    pos = {
        "gear": p(310, 390), "rev1": p(226, 330), "rev2": p(244, 330), "rev3": p(262, 330),
        "rev4": p(280, 330), "warn1": p(120, 320), "warn2": p(140, 320), "warn3": p(490, 320),
        "warn4": p(510, 320), "status": p(300, 300), "opp1": p(20, 20), "opp2": p(20, 40),
        "opp3": p(20, 60), "opp4": p(20, 80), "opp5": p(20, 100), "auto1": p(560, 20),
        "auto2": p(580, 20), "auto3": p(600, 20), "auto4": p(560, 40), "auto5": p(580, 40),
        "auto6": p(600, 40), "auto7": p(580, 60), "suggear": p(340, 390), "pitstop": p(300, 20),
        "oppstrength": p(40, 120), "detail1": p(180, 380), "detail2": p(420, 380),
        "detail3": p(300, 430), "damage": p(540, 380),
    }
    order = ["gear", "rev1", "rev2", "rev3", "rev4", "warn1", "warn2", "warn3", "warn4", "status",
             "opp1", "opp2", "opp3", "opp4", "opp5", "auto1", "auto2", "auto3", "auto4", "auto5",
             "auto6", "auto7", "suggear", "pitstop", "oppstrength", "detail1", "detail2", "detail3",
             "damage"]
    return [pos[n] for n in order]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    svga = pcx_8bit(draw(640, 480))
    vga = pcx_8bit(draw(320, 200))
    # SVGA LCD byte 168 puts the LCD unit at y = 354; VGA byte 24 at y = 150.
    files = {
        "svga-sample.vtl": cockpit_file(0, 7, svga, "SAMPLEHI.PCX", layout(640, 480), 168),
        "vga-sample.vtl": cockpit_file(1, 7, vga, "SAMPLELO.PCX", layout(320, 200), 24),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
