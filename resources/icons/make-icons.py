#!/usr/bin/env python3
"""Draws Vantorel's program icon and writes it beside this script.

The picture is a single-seater's cockpit seen from the driver's seat: sky and a strip of grass at
the horizon, the track running towards it, the red nose pointing down the middle, the two front
tyres at the sides with their wishbones, the cockpit's side walls, and the steering wheel in the
foreground.

The 16 and 32 pixel pictures are pixel art, drawn pixel by pixel below in a palette of fewer than
256 colours; they become the 8-bit entries of the Windows icon. The larger pictures are drawn from
the same scene as smooth shapes with antialiased edges.

Writes vantorel-16.png ... vantorel-256.png and vantorel.ico. Plain Python 3: no imaging library.
Run it again after changing the drawing and commit what it writes.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- Pixel art: one character per pixel, '.' is transparent.

PIXEL_COLOURS = {
    'S': (74, 150, 222),    # sky, high
    'A': (106, 176, 232),   # sky
    's': (140, 200, 240),   # sky, low
    'h': (200, 228, 246),   # haze at the horizon
    'W': (236, 244, 252),   # cloud
    'G': (46, 120, 52),     # far grass
    'd': (56, 130, 50),     # trees in the far grass
    'g': (72, 160, 66),     # grass
    't': (112, 112, 118),   # track
    'w': (240, 240, 240),   # kerb, white
    'r': (214, 40, 36),     # kerb, red
    'R': (206, 32, 32),     # bodywork
    'H': (248, 96, 80),     # bodywork, lit
    'D': (132, 18, 24),     # bodywork, shaded
    'b': (30, 30, 34),      # tyre
    'n': (72, 72, 80),      # tyre, shine on the tread
    'q': (60, 60, 68),      # tyre wall; wheel hub
    'x': (20, 20, 24),      # wishbone
    'm': (40, 40, 46),      # steering wheel rim
    'M': (176, 178, 188),   # steering wheel rim, lit edge
    'y': (250, 200, 40),    # badge on the hub
    'i': (56, 20, 24),      # cockpit floor
    '1': (80, 220, 80),     # rev lights: green,
    '2': (250, 210, 40),    # yellow
    '3': (240, 60, 40),     # and red
}

PIXELS_16 = """
.SSSSSSSSSSSSSS.
SSSSSSSSSSSSSSSS
AAAAAAAAAAAAAAAA
ssssssssssssssss
hhhhhhhhhhhhhhhh
GGGGGGGGGGGGGGGG
bbbgggtHHtgggbbb
bbbqtttHHtttqbbb
bbbqttRHHRttqbbb
bbbqttRHHRttqbbb
bbbqtRMMMMRtqbbb
RRRRMMmmmmMMRRRR
RRRMmmRRRRmmMRRR
RRMmRRRRRRRRmMRR
DRMmmmmmmmmmmMRD
.DMmiimyymiimMD.
"""

PIXELS_32 = """
..SSSSSSSSSSSSSSSSSSSSSSSSSSSS..
.SSSSSSSSSSSSSSSSSSSSSSSSSSSSSS.
SSSSSSSSSSSSSSSSSSSSSSSWWSSSSSSS
AAAAAAWWWAAAAAAAAAAAAWWWWWAAAAAA
AAAWWWWWWWWAAAAAAAAAAAAAAAAAAAAA
AAAAAWWWWWWAAAAAAAAAAAAAAAAAAAAA
ssssssssssssssssssssssssssssssss
ssssssssssssssssssssssssssssssss
hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh
GdGGGdGGGGdGGGdGGdGGGdGGGGdGGGdG
ggggggggggggwwttttwwgggggggggggg
bbbggggggrrttttHHttttrrggggggbbb
nnnbgggwwtttttRHHRtttttwwgggbnnn
bbbbbrrttttttDRHHRDttttttrrbbbbb
bbbbbqtttttttDRHHRDtttttttqbbbbb
bbbbbqtttttttDRHHRDtttttttqbbbbb
bbbbbqttttttxDRHHRDxttttttqbbbbb
bbbbbqttttxxDRRHHRRDxxttttqbbbbb
bbbbbqttxxttDRRHHRRDttxxttqbbbbb
bbbbbqxxttttDRRHHRRDttttxxqbbbbb
bbbbbqttttttDRRHHRRDttttttqbbbbb
bbbbbqtttttDRRRHHRRRDtttttqbbbbb
bbbbbqtttttDRMMMMMMRDtttttqbbbbb
bbbbbqttttDMM123321MMDttttqbbbbb
HHHHHRRRMMmmmmmmmmmmmmMMRRRHHHHH
RRRRRRRMmmmmmmmmmmmmmmmmMRRRRRRR
RRRRRRMmmmRRRRRRRRRRRRmmmMRRRRRR
RRRRRMmmRRRRRRRRRRRRRRRRmmMRRRRR
RRRRRMmmRRRRRRRRRRRRRRRRmmMRRRRR
DRRRMmmRiiiiiiiiiiiiiiiiRmmMRRRD
DDRRMmmmmmmqqqqqqqqqqmmmmmmMRRDD
.DRMmmiiiiiqqqyyyyqqqiiiiimmMRD.
"""


def pixel_art(text):
    """The rows of a drawing above, checked to be square and to use known colours."""
    rows = text.split()
    for row in rows:
        if len(row) != len(rows) or any(c != '.' and c not in PIXEL_COLOURS for c in row):
            raise ValueError('bad pixel art row: ' + row)
    return rows


# ---- Smooth drawing. Shapes are given in the units of the 32 pixel drawing (0 to 32 across and
# down) and report, for a horizontal line at height y, the stretches of x they cover. A picture is
# painted shape by shape; a pixel's share of a shape is measured exactly across and by sampling
# rows down the pixel.

def merge(spans):
    spans = sorted(s for s in spans if s[1] > s[0])
    out = []
    for a, b in spans:
        if out and a <= out[-1][1]:
            out[-1][1] = max(out[-1][1], b)
        else:
            out.append([a, b])
    return out


def intersect(p, q):
    out = []
    i = j = 0
    while i < len(p) and j < len(q):
        a, b = max(p[i][0], q[j][0]), min(p[i][1], q[j][1])
        if a < b:
            out.append([a, b])
        if p[i][1] < q[j][1]:
            i += 1
        else:
            j += 1
    return out


def subtract(p, q):
    out = []
    for a, b in p:
        pieces = [[a, b]]
        for c, d in q:
            pieces = [piece for s, e in pieces for piece in ([s, min(e, c)], [max(s, d), e]) if piece[1] > piece[0]]
        out.extend(pieces)
    return out


class Polygon:
    def __init__(self, *points):
        self.points = points

    def spans(self, y):
        xs = []
        pts = self.points
        for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
            if (y0 <= y < y1) or (y1 <= y < y0):
                xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
        xs.sort()
        return merge([[xs[k], xs[k + 1]] for k in range(0, len(xs) - 1, 2)])


class Ellipse:
    def __init__(self, cx, cy, rx, ry=None):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, rx if ry is None else ry

    def spans(self, y):
        t = (y - self.cy) / self.ry
        if abs(t) >= 1:
            return []
        w = self.rx * math.sqrt(1 - t * t)
        return [[self.cx - w, self.cx + w]]


class RoundRect:
    def __init__(self, x0, y0, x1, y1, r):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def spans(self, y):
        if not self.y0 <= y < self.y1:
            return []
        d = max(self.y0 + self.r - y, y - (self.y1 - self.r), 0)
        inset = self.r - math.sqrt(max(self.r * self.r - d * d, 0))
        return [[self.x0 + inset, self.x1 - inset]]


class Union:
    def __init__(self, *shapes):
        self.shapes = shapes

    def spans(self, y):
        return merge([s for shape in self.shapes for s in shape.spans(y)])


class Intersection:
    def __init__(self, first, *others):
        self.first, self.others = first, others

    def spans(self, y):
        out = self.first.spans(y)
        for shape in self.others:
            out = intersect(out, shape.spans(y))
        return out


class Difference:
    def __init__(self, shape, *cut):
        self.shape, self.cut = shape, Union(*cut)

    def spans(self, y):
        return subtract(self.shape.spans(y), self.cut.spans(y))


def Line(x0, y0, x1, y1, width):
    """A bar of the given width from one point to another, with round ends."""
    length = math.hypot(x1 - x0, y1 - y0)
    nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
    return Union(Polygon((x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)),
                 Ellipse(x0, y0, width / 2), Ellipse(x1, y1, width / 2))


def Mirrored(shape_at):
    """A shape drawn on the left, together with its mirror image on the right."""
    return Union(shape_at(lambda x: x), shape_at(lambda x: 32 - x))


def mix(c0, c1, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


class Canvas:
    SAMPLES = 6  # sample rows per pixel

    def __init__(self, size):
        self.size = size
        self.scale = size / 32.0
        self.rgb = [(0.0, 0.0, 0.0)] * (size * size)
        self.alpha = [0.0] * (size * size)

    def coverage(self, shape):
        n, k = self.size, self.SAMPLES
        cover = {}
        for py in range(n):
            for sub in range(k):
                for a, b in shape.spans((py + (sub + 0.5) / k) / self.scale):
                    a, b = max(a * self.scale, 0.0), min(b * self.scale, float(n))
                    for px in range(int(a), min(int(math.ceil(b)), n)):
                        part = min(b, px + 1) - max(a, px)
                        if part > 0:
                            i = py * n + px
                            cover[i] = cover.get(i, 0.0) + part / k
        return cover

    def paint(self, shape, colour, opacity=1.0):
        """Paints the shape in a colour, or in colour(x, y) with x and y in drawing units."""
        n = self.size
        for i, c in self.coverage(shape).items():
            a = min(c, 1.0) * opacity
            if callable(colour):
                fill = colour(((i % n) + 0.5) / self.scale, ((i // n) + 0.5) / self.scale)
            else:
                fill = colour
            self.rgb[i] = mix(self.rgb[i], fill, a)
            self.alpha[i] = self.alpha[i] + (1 - self.alpha[i]) * a

    def clip(self, shape):
        """Keeps only what lies inside the shape."""
        inside = self.coverage(shape)
        self.alpha = [a * min(inside.get(i, 0.0), 1.0) for i, a in enumerate(self.alpha)]

    def rgba(self):
        return [tuple(int(round(v)) for v in rgb) + (int(round(a * 255)),) for rgb, a in zip(self.rgb, self.alpha)]


SKY_HIGH, SKY_LOW, HAZE = (58, 128, 212), (150, 204, 242), (214, 234, 248)
GRASS_FAR, GRASS_NEAR = (52, 128, 56), (84, 168, 72)
ASPHALT_FAR, ASPHALT_NEAR = (138, 138, 146), (92, 92, 100)
RED, RED_LIT, RED_DARK = (206, 32, 32), (250, 108, 88), (120, 16, 22)
TYRE, TYRE_SHINE, TYRE_WALL = (26, 26, 30), (84, 84, 94), (54, 54, 62)
CARBON = (24, 24, 28)
RIM, RIM_LIT = (42, 42, 48), (190, 192, 202)
HORIZON = 9.8          # where the sky meets the ground
WHEEL_CENTRE = (16.0, 34.0)


def sky(x, y):
    return mix(SKY_HIGH, SKY_LOW, y / 7.5) if y < 7.5 else mix(SKY_LOW, HAZE, (y - 7.5) / (HORIZON - 7.5))


def grass(x, y):
    return mix(GRASS_FAR, GRASS_NEAR, (y - HORIZON) / 4)


def asphalt(x, y):
    return mix(ASPHALT_FAR, ASPHALT_NEAR, (y - HORIZON) / 13)


def nose_half_width(y):
    return 0.7 + (y - 11.2) * 0.46


def nose(x, y):
    """Rounded across: lit along its ridge, shaded towards its edges."""
    t = abs(x - 16) / max(nose_half_width(y), 0.1)
    if t < 0.35:
        return mix(RED_LIT, RED, (t / 0.35) ** 2)
    return mix(RED, RED_DARK, (t - 0.35) / 0.65)


def tyre(x, y):
    # The tread curves away at the top and catches the sky's light there.
    lit = max(0.0, 1 - abs(y - 12.6) / 1.6)
    return mix(TYRE, TYRE_SHINE, lit)


def bodywork(x, y):
    # The side walls fall away towards the driver, so they darken towards the bottom corners.
    return mix(RED, RED_DARK, max(0.0, (y - 25) / 7) * min(1.0, abs(x - 16) / 14))


def rim(x, y):
    cx, cy = WHEEL_CENTRE
    r = math.hypot(x - cx, y - cy)
    return mix(RIM, RIM_LIT, (r - 12.2) / 0.9)


def kerbs(side):
    """Red and white blocks along the track's edge, longer as they come nearer."""
    shapes = {True: [], False: []}
    y, red = HORIZON + 0.3, True
    while y < 16:
        step = 0.45 + (y - HORIZON) * 0.35
        y1 = min(y + step, 16)
        # the track edge runs from the vanishing point out to the side; the kerb lies along it
        e0, e1 = 15.6 - (y - HORIZON) * 2.05, 15.6 - (y1 - HORIZON) * 2.05
        w0, w1 = 0.5 + (y - HORIZON) * 0.45, 0.5 + (y1 - HORIZON) * 0.45
        pts = [(e0, y), (e1, y1), (e1 - w1, y1), (e0 - w0, y)]
        shapes[red].append(Polygon(*[(side(px), py) for px, py in pts]))
        y, red = y1, not red
    return Union(*shapes[True]), Union(*shapes[False])


def draw_scene(size):
    c = Canvas(size)
    everything = RoundRect(0, 0, 32, 32, 3.2)

    # Sky with two clouds, trees along the horizon, grass.
    c.paint(everything, sky)
    c.paint(Union(Ellipse(7.2, 4.4, 3.6, 1.0), Ellipse(6.0, 3.7, 1.8, 1.1), Ellipse(8.4, 3.9, 1.6, 0.9)),
            (240, 246, 252), 0.9)
    c.paint(Union(Ellipse(24.0, 2.9, 2.6, 0.7), Ellipse(23.4, 2.3, 1.2, 0.8)), (240, 246, 252), 0.8)
    c.paint(RoundRect(-1, HORIZON, 33, 33, 0), grass)
    trees = [Ellipse(x, HORIZON + 0.1, w, 0.55) for x, w in
             [(1.5, 1.6), (4.2, 1.2), (7.0, 1.8), (10.5, 1.3), (13.6, 1.6), (18.0, 1.4), (21.0, 1.9), (24.6, 1.2),
              (27.5, 1.7), (30.8, 1.4)]]
    c.paint(Union(RoundRect(-1, HORIZON - 0.05, 33, HORIZON + 0.45, 0), *trees), (40, 108, 50))

    # The track, from the vanishing point on the horizon out past both sides.
    c.paint(Polygon((15.6, HORIZON), (16.4, HORIZON), (16.4 + 2.05 * 24, HORIZON + 24),
                    (15.6 - 2.05 * 24, HORIZON + 24)), asphalt)
    for side in (lambda x: x, lambda x: 32 - x):
        red, white = kerbs(side)
        c.paint(red, (214, 42, 38))
        c.paint(white, (242, 242, 242))

    # Front tyres with the inner wall towards the nose, and the wishbones reaching out to them.
    c.paint(Mirrored(lambda m: Line(m(13.0), 15.0, m(5.2), 18.2, 0.75)), CARBON)
    c.paint(Mirrored(lambda m: Line(m(12.6), 20.2, m(5.2), 19.0, 0.75)), CARBON)
    c.paint(Mirrored(lambda m: Line(m(12.9), 17.0, m(5.4), 15.6, 0.55)), (60, 60, 68))  # push rod
    c.paint(Mirrored(lambda m: RoundRect(min(m(-2.5), m(5.0)), 10.9, max(m(-2.5), m(5.0)), 24, 2.4)), tyre)
    c.paint(Mirrored(lambda m: RoundRect(min(m(4.0), m(6.0)), 12.0, max(m(4.0), m(6.0)), 23.5, 1.0)), TYRE_WALL)

    # The nose, with its rounded tip near the horizon.
    tip = 11.2
    c.paint(Union(Polygon((16 - nose_half_width(tip), tip), (16 + nose_half_width(tip), tip),
                          (16 + nose_half_width(26), 26), (16 - nose_half_width(26), 26)),
                  Ellipse(16, tip, nose_half_width(tip), 0.5)), nose)

    # The body round the cockpit: the scuttle in front of the wheel and the two side walls,
    # edged with a lit lip.
    body = Union(Polygon((-1, 24.0), (8, 23.0), (16, 22.6), (24, 23.0), (33, 24.0), (33, 33), (-1, 33)))
    c.paint(body, bodywork)
    c.paint(Difference(body, Polygon((-1, 24.9), (8, 23.9), (16, 23.5), (24, 23.9), (33, 24.9), (33, 33),
                                     (-1, 33))), RED_LIT)

    # The steering wheel: the cockpit floor seen through it, the rim with its lit outer edge and
    # darker grips, the rev lights along the top, the spokes and the hub with its badge.
    cx, cy = WHEEL_CENTRE
    c.paint(Ellipse(cx, cy + 1.6, 10.8, 6.6), (58, 22, 26))
    c.paint(Difference(Ellipse(cx, cy, 13.3), Ellipse(cx, cy, 10.1)), rim)
    for dx in (-1, 1):
        c.paint(Intersection(Difference(Ellipse(cx, cy, 12.4), Ellipse(cx, cy, 10.1)),
                             Polygon((cx + dx * 6, 25), (cx + dx * 14, 25), (cx + dx * 14, 33), (cx + dx * 6, 33))),
                (28, 28, 32))
    for k, colour in enumerate([(70, 220, 80), (70, 220, 80), (250, 210, 40), (240, 60, 40)]):
        for dx in (-1, 1):
            angle = math.radians(90 + dx * (k + 0.5) * 5.2)
            c.paint(Ellipse(cx + 11.6 * math.cos(angle), cy - 11.6 * math.sin(angle), 0.45), colour)
    c.paint(RoundRect(6.6, 29.3, 25.4, 31.0, 0.6), RIM)
    c.paint(RoundRect(11.6, 27.6, 20.4, 33.5, 1.6), (64, 64, 72))
    c.paint(RoundRect(12.2, 28.2, 19.8, 29.0, 0.4), (96, 96, 106))
    c.paint(Ellipse(16, 31.2, 1.5), (250, 200, 40))

    # A thin dark frame, then the rounded corners.
    c.paint(Difference(everything, RoundRect(0.45, 0.45, 31.55, 31.55, 2.8)), (20, 20, 26), 0.55)
    c.clip(everything)
    return c.rgba()


# ---- File formats.

def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_rgba(size, pixels):
    raw = b''.join(b'\0' + bytes(v for p in pixels[y * size:(y + 1) * size] for v in p) for y in range(size))
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            png_chunk(b'IDAT', zlib.compress(raw, 9)) + png_chunk(b'IEND', b''))


def png_indexed(size, indices, palette, transparent):
    raw = b''.join(b'\0' + bytes(indices[y * size:(y + 1) * size]) for y in range(size))
    trns = bytes(0 if i == transparent else 255 for i in range(len(palette)))
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 3, 0, 0, 0)) +
            png_chunk(b'PLTE', bytes(v for c in palette for v in c)) + png_chunk(b'tRNS', trns) +
            png_chunk(b'IDAT', zlib.compress(raw, 9)) + png_chunk(b'IEND', b''))


def and_mask(size, opaque):
    """The icon's 1-bit mask, bottom row first: a set bit lets the background through."""
    stride = (size + 31) // 32 * 4
    out = b''
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if not opaque[y * size + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += bytes(row)
    return out


def bmp_indexed(size, indices, palette, transparent):
    """An icon entry of 256 colours: header (twice the height, for the mask), palette, pixels, mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    colours = b''.join(bytes((b, g, r, 0)) for r, g, b in palette) + bytes(4 * (256 - len(palette)))
    stride = (size + 3) // 4 * 4
    rows = b''.join(bytes(indices[y * size:(y + 1) * size]) + bytes(stride - size) for y in reversed(range(size)))
    return header + colours + rows + and_mask(size, [i != transparent for i in indices])


def bmp_rgba(size, pixels):
    """An icon entry of 32 bits a pixel: blue, green, red, alpha; the mask follows all the same."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''.join(bytes((b, g, r, a)) for y in reversed(range(size)) for r, g, b, a in pixels[y * size:(y + 1) * size])
    return header + rows + and_mask(size, [p[3] > 0 for p in pixels])


def ico(entries):
    """entries: (size, colour count or 0, bits a pixel, data) in the order Windows lists them."""
    out = struct.pack('<HHH', 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, colours, bits, data in entries:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, _, _, data in entries)


def main():
    # One palette for both pixel-art sizes; entry 0 stands for transparent.
    palette = [(0, 0, 0)] + [PIXEL_COLOURS[k] for k in sorted(PIXEL_COLOURS)]
    index = {k: i + 1 for i, k in enumerate(sorted(PIXEL_COLOURS))}
    index['.'] = 0
    assert len(palette) <= 256

    def write(name, data):
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)

    entries = []
    for size, art in ((16, PIXELS_16), (32, PIXELS_32)):
        rows = pixel_art(art)
        assert len(rows) == size
        indices = [index[c] for row in rows for c in row]
        write('vantorel-%d.png' % size, png_indexed(size, indices, palette, 0))
        entries.append((size, 0, 8, bmp_indexed(size, indices, palette, 0)))

    for size in (48, 64, 128, 256):
        pixels = draw_scene(size)
        data = png_rgba(size, pixels)
        write('vantorel-%d.png' % size, data)
        if size == 48:
            entries.append((size, 0, 32, bmp_rgba(size, pixels)))
        elif size == 256:
            entries.append((size, 0, 32, data))  # stored as PNG, as Windows allows for this size

    write('vantorel.ico', ico(entries))


if __name__ == '__main__':
    main()
