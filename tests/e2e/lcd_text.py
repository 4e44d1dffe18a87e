"""Reads text back off an LCD picture with the meter's own built-in fonts.

The fonts come from the generated font records (fonts_data.cpp in the build tree); a picture is an
8-bit BMP as SYSTem:DISPlay:BMP? or the bench's `lcd` command gives it. Every glyph with ink is
looked for where each of its pixels is exactly as the glyph has it (ink in one colour, the rest
not), so a match is the glyph as the display drew it; the matches on one baseline, close enough
to follow each other, are one text.
"""
import re
import struct

_FONT = re.compile(r'const StoredFont (\w+) = \{(\d+), 0x([0-9a-f]+), (-?\d+), (-?\d+), (-?\d+), '
                   r'(-?\d+), 0x[0-9a-f]+, glyphs(\d+), bitmaps\d+\};')
_BITMAPS = re.compile(r'const UINT8 bitmaps(\d+)\[\] = \{([^}]*)\};')
_GLYPHS = re.compile(r'const FontGlyph glyphs(\d+)\[\] = \{(.*?)\n\};', re.S)
_GLYPH = re.compile(r'\{(\d+), (\d+), (\d+), (-?\d+), (-?\d+), (\d+)\}')


class Glyph:
    def __init__(self, char, width, height, x_offset, y_offset, advance, rows):
        self.char = char
        self.width = width
        self.height = height
        self.x_offset = x_offset
        self.y_offset = y_offset
        self.advance = advance
        self.rows = rows            # per row an int, bit x set where column x has ink
        self.first = next(i for i, r in enumerate(rows) if r)
        self.lead = (rows[self.first] & -rows[self.first]).bit_length() - 1   # its first ink column


def load_font(fonts_data, name):
    """The glyphs with ink of the named font in the generated font records."""
    with open(fonts_data) as f:
        source = f.read()
    bitmaps = {m.group(1): [int(v) for v in m.group(2).replace(',', ' ').split()]
               for m in _BITMAPS.finditer(source)}
    glyphs = {m.group(1): [tuple(int(v) for v in g.groups()) for g in _GLYPH.finditer(m.group(2))]
              for m in _GLYPHS.finditer(source)}
    for m in _FONT.finditer(source):
        if m.group(1) != name:
            continue
        first, k = int(m.group(3), 16), m.group(8)
        data, out = bitmaps[k], []
        for i, (offset, w, h, xo, yo, adv) in enumerate(glyphs[k]):
            if w == 0 or h == 0:
                continue
            rows = []
            for y in range(h):
                row = 0
                for x in range(w):
                    bit = y * w + x
                    if data[offset + bit // 8] & (0x80 >> (bit % 8)):
                        row |= 1 << x
                rows.append(row)
            if any(rows):
                out.append(Glyph(chr(first + i), w, h, xo, yo, adv, rows))
        return out
    raise KeyError('no font %s in %s' % (name, fonts_data))


def indices(bmp):
    """The BMP's rows of colour indices, top first: an 8-bit picture's palette indices, or for a
    24-bit one (the bench's `lcd` picture) each colour numbered in the order it is first met."""
    offset = struct.unpack_from('<I', bmp, 10)[0]
    width, height = struct.unpack_from('<ii', bmp, 18)
    bits = struct.unpack_from('<H', bmp, 28)[0]
    if bits == 8:
        stride = (width + 3) & ~3
        rows = [bmp[offset + y * stride:offset + y * stride + width] for y in range(abs(height))]
    elif bits == 24:
        stride = (width * 3 + 3) & ~3
        numbers = {}
        rows = []
        for y in range(abs(height)):
            line = bmp[offset + y * stride:offset + y * stride + width * 3]
            rows.append([numbers.setdefault(line[i:i + 3], len(numbers)) for i in range(0, width * 3, 3)])
    else:
        raise ValueError('not an 8-bit or 24-bit picture')
    return rows[::-1] if height > 0 else rows


def texts(bmp, font, area=None):
    """The texts drawn in `font` inside area (x0, y0, x1, y1, ends excluded; the whole picture
    when None), as (x, baseline, text) from the top left. A glyph counts where its box holds
    exactly its ink in one colour and the pixels around the box hold none of that colour."""
    rows = indices(bmp)
    width, height = len(rows[0]), len(rows)
    x0, y0, x1, y1 = area or (0, 0, width, height)
    colours = {c for row in rows[y0:y1] for c in row[x0:x1]}
    found = []
    for colour in colours:
        # Per row a mask of the colour's pixels, bit x + 1 for column x (a blank column each side).
        masks = [sum(1 << (x + 1) for x, c in enumerate(row) if c == colour) for row in rows]
        masks = [0] + masks + [0]   # and a blank row above and below
        for g in font:
            ring = (1 << (g.width + 2)) - 1
            for top in range(y0, y1 - g.height + 1):
                lead = masks[top + 1 + g.first] >> (x0 + 1)
                lead &= (1 << (x1 - x0)) - 1
                while lead:
                    low = lead & -lead
                    lead ^= low
                    x = x0 + low.bit_length() - 1 - g.lead   # the box's left column
                    if x < x0 or x + g.width > x1:
                        continue
                    if masks[top] >> x & ring or masks[top + g.height + 1] >> x & ring:
                        continue
                    if all(masks[top + 1 + r] >> x & ring == g.rows[r] << 1
                           for r in range(g.height)):
                        # The glyph's origin on its baseline.
                        found.append((top + g.height + g.y_offset, x - g.x_offset, g))
    out = []
    for base in sorted({b for b, _, _ in found}):
        line = sorted(((x, g) for b, x, g in found if b == base), key=lambda m: m[0])
        start, text, end = None, '', None
        for x, g in line:
            if end is not None and x > end + 2:
                out.append((start, base, text))
                start, text = None, ''
            if start is None:
                start = x
            text += g.char
            end = x + g.advance
        if text:
            out.append((start, base, text))
    return out
