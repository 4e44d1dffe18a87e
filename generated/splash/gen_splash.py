#!/usr/bin/python3
"""Makes the splash screen's three pictures: 320 x 240 8-bit BMP files with a 256-colour palette
(77,878 bytes each), written as BMP files and as the C++ arrays the firmware holds.

    gen_splash.py OUT_DIR        writes splash1.bmp .. splash3.bmp and splash_images.cpp, then checks
    gen_splash.py --check OUT_DIR  only checks

The check reads each file as the firmware's BMP::Show does (type at byte 0, width and height at
18 and 22, bits per pixel at 28, compression at 30, colours used at 46, pixel rows right after
the palette) and compares the C++ arrays with the files; any difference fails the build.
"""
import os
import re
import struct
import sys

W, H = 320, 240
HEADER = 1078
FILE_SIZE = HEADER + H * 4 * ((W + 3) // 4)

# Colour indices of the pictures.
BLACK, STATUS_BG, LINE2_BG, WHITE = 0, 1, 2, 255
ACCENT, TRACE, GRID = 3, 4, 5
GRADIENT_FIRST, GRADIENT_COUNT = 26, 200

# A 5 x 7 block font for the letters the pictures use ('#' ink).
GLYPHS = {
    ' ': ["....."] * 7,
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'C': [".####", "#....", "#....", "#....", "#....", "#....", ".####"],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    'G': [".####", "#....", "#....", "#.###", "#...#", "#...#", ".###."],
    'H': ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'I': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'N': ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'Q': [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    '2': [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    '3': ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    '7': ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
}


def palette():
    entries = [(0, 0, 0)] * 256
    entries[BLACK] = (0, 0, 0)
    entries[STATUS_BG] = (0, 24, 64)
    entries[LINE2_BG] = (24, 24, 24)
    entries[ACCENT] = (255, 170, 0)
    entries[TRACE] = (120, 240, 110)
    entries[GRID] = (60, 90, 130)
    for i in range(GRADIENT_COUNT):
        t = i / (GRADIENT_COUNT - 1)
        entries[GRADIENT_FIRST + i] = (int(10 + 20 * t), int(40 + 60 * t), int(90 + 120 * t))
    entries[WHITE] = (255, 255, 255)
    return entries


class Picture:
    def __init__(self, fill):
        self.px = [[fill] * W for _ in range(H)]

    def box(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(H, y1 + 1)):
            for x in range(max(0, x0), min(W, x1 + 1)):
                self.px[y][x] = colour

    def dot(self, x, y, colour):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = colour

    def line(self, x0, y0, x1, y1, colour):
        dx, sx = abs(x1 - x0), 1 if x0 < x1 else -1
        dy, sy = -abs(y1 - y0), 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.dot(x0, y0, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def text(self, x, y, text, scale, colour):
        for ch in text:
            rows = GLYPHS[ch]
            for gy, row in enumerate(rows):
                for gx, c in enumerate(row):
                    if c == '#':
                        self.box(x + gx * scale, y + gy * scale, x + gx * scale + scale - 1,
                                 y + gy * scale + scale - 1, colour)
            x += 6 * scale

    def centred(self, y, text, scale, colour):
        width = 6 * scale * len(text) - scale
        self.text((W - width) // 2, y, text, scale, colour)

    def gradient(self, y0, y1):
        for y in range(y0, y1 + 1):
            c = GRADIENT_FIRST + (y - y0) * (GRADIENT_COUNT - 1) // max(1, y1 - y0)
            for x in range(W):
                self.px[y][x] = c

    def pulses(self, y_base, height, x0, x1):
        """A pulsed envelope: the simple graphic under the names."""
        x, high = x0, False
        period, width = 40, 12
        while x <= x1:
            phase = (x - x0) % period
            now_high = phase < width
            y = y_base - height if now_high else y_base
            if now_high != high and x > x0:
                self.line(x, y_base, x, y_base - height, TRACE)
            self.dot(x, y, TRACE)
            self.dot(x, y - 1, TRACE)
            high = now_high
            x += 1


def picture1():
    p = Picture(BLACK)
    p.gradient(0, H - 1)
    p.box(8, 8, 110, 44, ACCENT)
    p.text(14, 16, "QUANTREL", 2, BLACK)
    p.box(117, 20, 314, 32, STATUS_BG)
    p.centred(70, "Q7732A", 6, WHITE)
    p.centred(130, "RF POWER METER", 2, WHITE)
    for x in range(20, 301, 20):
        p.line(x, 165, x, 225, GRID)
    p.line(20, 225, 300, 225, GRID)
    p.pulses(220, 40, 20, 300)
    return p


def picture2():
    p = Picture(BLACK)
    p.gradient(0, 85)
    p.box(8, 8, 110, 44, ACCENT)
    p.text(14, 16, "QUANTREL", 2, BLACK)
    p.text(130, 14, "Q7732A", 4, WHITE)
    p.text(130, 52, "RF POWER METER", 1, WHITE)
    p.line(0, 86, W - 1, 86, ACCENT)
    return p


def picture3():
    p = Picture(BLACK)
    p.gradient(0, H - 1)
    p.centred(40, "QUANTREL", 4, ACCENT)
    p.centred(90, "TECHNOLOGIES", 2, WHITE)
    p.centred(140, "Q7732A", 5, WHITE)
    return p


def picture4():
    """The QR-code screen: a 25 x 25 module code-like pattern (finder squares and a seeded module
    field) on white, with the model name under it."""
    p = Picture(WHITE)
    module, n = 7, 25
    x0, y0 = (W - n * module) // 2, 14
    state = 12345
    for my in range(n):
        for mx in range(n):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            dark = (state >> 16) & 1
            for fx, fy in ((0, 0), (n - 7, 0), (0, n - 7)):
                if fx <= mx < fx + 7 and fy <= my < fy + 7:
                    dx, dy = mx - fx, my - fy
                    ring = max(abs(dx - 3), abs(dy - 3))
                    dark = 1 if ring != 2 else 0
            if dark:
                p.box(x0 + mx * module, y0 + my * module, x0 + mx * module + module - 1,
                      y0 + my * module + module - 1, BLACK)
    p.centred(200, "Q7732A", 2, BLACK)
    return p


def bmp_bytes(pic):
    out = bytearray()
    out += struct.pack('<HIHHI', 0x4D42, FILE_SIZE, 0, 0, HEADER)
    out += struct.pack('<IiiHHIIiiII', 40, W, H, 1, 8, 0, 0, 2882, 2882, 256, 256)
    for r, g, b in palette():
        out += bytes((b, g, r, 0))
    pad = 4 * ((W + 3) // 4) - W
    for y in range(H - 1, -1, -1):
        out += bytes(pic.px[y]) + b'\0' * pad
    assert len(out) == FILE_SIZE
    return bytes(out)


def read_as_show(data, name):
    """The fields BMP::Show reads, checked; returns (width, height, palette, rows)."""
    def u16(o):
        return struct.unpack_from('<H', data, o)[0]

    def u32(o):
        return struct.unpack_from('<I', data, o)[0]

    errors = []
    if u16(0) != 0x4D42:
        errors.append("file type 0x%X" % u16(0))
    w, h = u32(18) & 0xFFFF, u32(22) & 0xFFFF
    if (w, h) != (W, H):
        errors.append("size %d x %d" % (w, h))
    if u16(28) != 8:
        errors.append("%d bits per pixel" % u16(28))
    if u32(30) != 0:
        errors.append("compressed")
    count = u32(46) or 256
    start = 54 + 4 * count
    if count != 256 or start + h * 4 * ((w + 3) // 4) != len(data) or len(data) != FILE_SIZE:
        errors.append("palette of %d entries, %d bytes" % (count, len(data)))
    if errors:
        sys.exit("gen_splash: %s: %s" % (name, ", ".join(errors)))
    return w, h


def write_cpp(path, images):
    lines = ["// Generated by gen_splash.py; do not edit.",
             '#include "gui/graphics/splashImages.h"', ""]
    for name, data in images:
        lines.append("alignas(4) const UINT8 %s[SPLASH_IMAGE_BYTES] = {" % name)
        for i in range(0, len(data), 24):
            lines.append("    " + ",".join(str(b) for b in data[i:i + 24]) + ",")
        lines.append("};")
        lines.append("")
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, path)


NAMES = ("splashImage1", "splashImage2", "splashImage3", "qrCodeImage")


def check(out_dir):
    with open(os.path.join(out_dir, "splash_images.cpp")) as f:
        source = f.read()
    for k, name in enumerate(NAMES):
        with open(os.path.join(out_dir, "splash%d.bmp" % (k + 1)), "rb") as f:
            data = f.read()
        read_as_show(data, "splash%d.bmp" % (k + 1))
        m = re.search(r"const UINT8 %s\[SPLASH_IMAGE_BYTES\] = \{(.*?)\};" % name, source, re.S)
        if not m or bytes(int(v) for v in m.group(1).replace("\n", "").split(",") if v.strip()) != data:
            sys.exit("gen_splash: %s differs from splash%d.bmp" % (name, k + 1))


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--check":
        check(args[1])
        return
    if len(args) != 1:
        sys.exit(__doc__)
    out_dir = args[0]
    os.makedirs(out_dir, exist_ok=True)
    images = []
    for k, make in enumerate((picture1, picture2, picture3, picture4)):
        data = bmp_bytes(make())
        with open(os.path.join(out_dir, "splash%d.bmp" % (k + 1)), "wb") as f:
            f.write(data)
        images.append((NAMES[k], data))
    write_cpp(os.path.join(out_dir, "splash_images.cpp"), images)
    check(out_dir)


if __name__ == "__main__":
    main()
