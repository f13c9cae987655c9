#!/usr/bin/env python3
"""Draws the two sample cockpits and writes them as cockpit files.

Each picture is our own drawing, made here from simple shapes: the view from the driver's seat
over a dark dashboard, with round dials, a steering wheel and every instrument. It is stored as an
8-bit run-length encoded PCX with its 256-colour trailer, inside a cockpit file whose instrument
positions sit on the drawn instruments: each instrument fills exactly the rectangle that the
window's marker for it outlines (a marker is placed by its top left corner, at half the coordinates
for SVGA), so the window's yellow outlines frame the drawing.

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

    def ellipse(self, cx, cy, rx, ry, c, inner=0):
        """Fills the pixels whose centres lie inside the ellipse (and outside `inner` times it)."""
        for y in range(max(0, int(cy - ry) - 1), min(self.h, int(cy + ry) + 2)):
            for x in range(max(0, int(cx - rx) - 1), min(self.w, int(cx + rx) + 2)):
                d = math.hypot((x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry)
                if inner <= d <= 1:
                    self.px[y * self.w + x] = INDEX[c]


class Drawing:
    """Draws in the 640 x 480 space of the SVGA picture, scaled to the picture being drawn."""

    def __init__(self, w, h, fill):
        self.c = Canvas(w, h, fill)
        self.sx, self.sy = w / 640, h / 480

    def rect(self, x0, y0, x1, y1, c):
        self.c.rect(round(x0 * self.sx), round(y0 * self.sy), round(x1 * self.sx), round(y1 * self.sy), c)

    def disc(self, cx, cy, r, c, inner=0):
        self.c.ellipse(cx * self.sx, cy * self.sy, r * self.sx, r * self.sy, c, inner / r if inner else 0)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for s in range(steps + 1):
            t = s / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c)


# Marker sizes in preview pixels, as the window draws them: (SVGA, VGA).
MARKER_SIZES = {
    "gear": ((10, 14), (14, 11)), "suggear": ((10, 14), (14, 11)), "rev": ((5, 5), (4, 4)),
    "warn": ((5, 5), (4, 4)), "status": ((5, 5), (4, 4)), "opp": ((5, 5), (8, 6)),
    "auto": ((6, 6), (7, 5)), "pitstop": ((13, 7), (12, 8)), "oppstrength": ((7, 7), (8, 6)),
    "damage": ((10, 20), (10, 17)), "detail": ((4, 2), (5, 1)), "lcdunit": ((94, 45), (94, 38)),
}
ORDER = ["gear", "rev1", "rev2", "rev3", "rev4", "warn1", "warn2", "warn3", "warn4", "status",
         "opp1", "opp2", "opp3", "opp4", "opp5", "auto1", "auto2", "auto3", "auto4", "auto5",
         "auto6", "auto7", "suggear", "pitstop", "oppstrength", "detail1", "detail2", "detail3",
         "damage"]

# Where each instrument is drawn: its centre in the 640 x 480 space, and how it looks.
INSTRUMENTS = {
    "gear": (300, 398, "lamp", "white"), "suggear": (340, 398, "lamp", "led_y"),
    "rev1": (232, 336, "light", "led_g"), "rev2": (250, 336, "light", "led_g"),
    "rev3": (268, 336, "light", "led_y"), "rev4": (286, 336, "light", "led_r"),
    "warn1": (150, 330, "light", "led_r"), "warn2": (170, 330, "light", "led_y"),
    "warn3": (470, 330, "light", "led_y"), "warn4": (490, 330, "light", "led_r"),
    "status": (354, 336, "light", "led_g"),
    "opp1": (24, 24, "lamp", "white"), "opp2": (24, 44, "lamp", "white"), "opp3": (24, 64, "lamp", "white"),
    "opp4": (24, 84, "lamp", "white"), "opp5": (24, 104, "lamp", "white"),
    "auto1": (564, 24, "lamp", "led_g"), "auto2": (584, 24, "lamp", "led_g"), "auto3": (604, 24, "lamp", "led_g"),
    "auto4": (564, 44, "lamp", "led_y"), "auto5": (584, 44, "lamp", "led_y"), "auto6": (604, 44, "lamp", "led_y"),
    "auto7": (584, 64, "lamp", "led_r"),
    "pitstop": (320, 26, "lamp", "led_y"), "oppstrength": (44, 128, "lamp", "led_r"),
    "detail1": (200, 410, "lamp", "needle"), "detail2": (440, 410, "lamp", "needle"),
    "detail3": (320, 432, "lamp", "dash"),
    "damage": (548, 392, "lamp", "led_y"),
}


def size_group(name):
    return name.rstrip("0123456789") if name.rstrip("0123456789") in MARKER_SIZES else name


def marker_rect(name, svga, w, h, lcd_y):
    """The marker's rectangle in picture pixels: the window puts an SVGA marker at half the
    coordinates and a VGA one at the coordinates themselves, so an SVGA marker covers twice its
    size in picture pixels. Each is centred on its drawn instrument."""
    mw, mh = MARKER_SIZES[size_group(name)][0 if svga else 1]
    k = 2 if svga else 1
    if name == "lcdunit":  # its left is fixed by the window; its top comes from the LCD byte
        return (115 if svga else 110) * k, lcd_y, mw * k, mh * k
    cx, cy = INSTRUMENTS[name][0] * w / 640, INSTRUMENTS[name][1] * h / 480
    return round(cx - mw * k / 2), round(cy - mh * k / 2), mw * k, mh * k


def draw(w, h, svga, lcd_y):
    d = Drawing(w, h, "sky")
    c = d.c
    horizon = 0.42 * 480
    d.rect(0, horizon, 640, 480, "grass")
    for y in range(int(horizon * d.sy), h):  # the track narrows towards the horizon
        yd = y / d.sy
        half = (yd - horizon) * 1.6 + 8
        d.rect(320 - half, yd, 320 + half, yd + 1 / d.sy, "track")
        kerb = "kerb" if (int(yd) // 6) % 2 else "white"
        d.rect(320 - half - 6, yd, 320 - half, yd + 1 / d.sy, kerb)
        d.rect(320 + half, yd, 320 + half + 6, yd + 1 / d.sy, kerb)
    # the car's body, the dashboard, the dials and the steering wheel
    d.rect(0, 0.62 * 480, 640, 480, "body")
    d.rect(0.18 * 640, 0.66 * 480, 0.82 * 640, 480, "dash")
    for cx in (200, 440):
        cy, r = 0.82 * 480, 44
        d.disc(cx, cy, r, "ring")
        d.disc(cx, cy, r - 4, "dial")
        d.line(cx, cy, cx + r * 0.7 * math.cos(-2.4), cy + r * 0.7 * math.sin(-2.4), "needle", 3)
    d.disc(320, 490, 150, "wheel", inner=128)
    d.rect(170, 0.96 * 480, 210, 480, "grip")
    d.rect(430, 0.96 * 480, 470, 480, "grip")
    # the instruments, each filling the rectangle its marker outlines
    x, y, mw, mh = marker_rect("lcdunit", svga, w, h, lcd_y)
    c.rect(x, y, x + mw, y + mh, "lcd")
    for name in ORDER:
        x, y, mw, mh = marker_rect(name, svga, w, h, lcd_y)
        _, _, look, colour = INSTRUMENTS[name]
        if look == "light":
            c.ellipse(x + mw / 2, y + mh / 2, mw / 2, mh / 2, colour)
        else:
            c.rect(x, y, x + mw, y + mh, colour)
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


def layout(w, h, svga, lcd_y):
    """The 29 coordinate pairs in element order: each marker centred on its drawn instrument.
    The file holds SVGA coordinates in picture pixels (the window halves them) and VGA ones as they
    are."""
    return [marker_rect(n, svga, w, h, lcd_y)[:2] for n in ORDER]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    # SVGA LCD byte 168 puts the LCD unit at y = 354 (the window's 177); VGA byte 24 at y = 150.
    svga = pcx_8bit(draw(640, 480, True, 354))
    vga = pcx_8bit(draw(320, 200, False, 150))
    files = {
        "svga-sample.vtl": cockpit_file(0, 7, svga, "SAMPLEHI.PCX", layout(640, 480, True, 354), 168),
        "vga-sample.vtl": cockpit_file(1, 7, vga, "SAMPLELO.PCX", layout(320, 200, False, 150), 24),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
