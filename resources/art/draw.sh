#!/bin/bash
# Draws the icons and bitmaps of SETUP.EXE into this folder:
#   setup.ico    32 x 32, 256 colours (8 bpp, only the colours it uses in its
#                colour table): a 3.5" diskette
#   touch.ico    32 x 32, 16 colours: a hand touching a monitor's screen
#   logo.bmp     187 x 48, 16 colours (4 bpp, run-length encoded): the
#                "Quorvane" wordmark
#   welcome.bmp  153 x 41, 16 colours (4 bpp, run-length encoded): "Welcome"
# Needs the Debian packages imagemagick, fonts-urw-base35 and python3.
# ImageMagick only rasterises the lettering; Python lays out the pixels and
# writes the exact BMP and ICO bytes.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Prefer Debian's ImageMagick over any other convert on the PATH.
if [ -x /usr/bin/convert ]; then
    convert=/usr/bin/convert
else
    convert=$(command -v convert) || { echo "draw.sh: ImageMagick's convert is missing (apt-get install imagemagick)" >&2; exit 1; }
fi

fonts=/usr/share/fonts/opentype/urw-base35
logo_font=$fonts/NimbusSans-BoldItalic.otf
welcome_font=$fonts/C059-BdIta.otf
for f in "$logo_font" "$welcome_font"; do
    [ -r "$f" ] || { echo "draw.sh: $f is missing (apt-get install fonts-urw-base35)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Lettering: drawn four times larger, centred on its ink, then reduced by
# averaging each 4 x 4 block to a coverage map (8-bit grey, 0 = ink).
# Python thresholds it to ink or grey, so the edges stay crisp and each
# bitmap needs one bit a pixel.
# text STRING WIDTH HEIGHT FONT POINTSIZE STROKE OUT
text() {
    local s=$1 w=$2 h=$3 font=$4 pt=$5 stroke=$6 out=$7
    "$convert" -size "$((w * 4))x$((h * 4))" xc:white -font "$font" -pointsize "$pt" \
        -fill black -stroke black -strokewidth "$stroke" -gravity center \
        -annotate +0+0 "$s" -trim +repage -background white \
        -extent "$((w * 4))x$((h * 4))" -filter box -resize "${w}x${h}!" \
        -colorspace gray -depth 8 "gray:$out"
}
text Quorvane 187 48 "$logo_font" 140 6 "$tmp/logo.gray"
text Welcome 153 41 "$welcome_font" 124 4 "$tmp/welcome.gray"

python3 - "$here" "$tmp" <<'PYTHON'
import struct
import sys

out_dir, tmp_dir = sys.argv[1], sys.argv[2]

# The 16 colours of a Windows 16-colour display, in DIB order.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, TEAL, SILVER, GREY = 0, 4, 6, 7, 8
RED, LIME, YELLOW, BLUE, WHITE = 9, 10, 11, 12, 15

# 256 colours: the 16 above, a 6 x 6 x 6 colour cube, and 24 greys.
CUBE = [0, 51, 102, 153, 204, 255]
PAL256 = (VGA + [(r, g, b) for r in CUBE for g in CUBE for b in CUBE]
          + [(8 + 10 * i,) * 3 for i in range(24)])
assert len(PAL256) == 256


def nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))


def palette_bytes(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)


def pack_rows(rows, bpp):
    """Rows of palette indices, top first, as DIB bits: bottom-up, each row
    padded to four bytes."""
    data = bytearray()
    for row in reversed(rows):
        if bpp == 8:
            line = bytearray(row)
        elif bpp == 4:
            padded = list(row) + [0] * (len(row) % 2)
            line = bytearray((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
        else:
            line = bytearray()
            for i in range(0, len(row), 8):
                byte = 0
                for j, bit in enumerate(row[i:i + 8]):
                    byte |= (1 if bit else 0) << (7 - j)
                line.append(byte)
        line += bytes(-len(line) % 4)
        data += line
    return bytes(data)


BI_RGB, BI_RLE4 = 0, 2


def info_header(width, height, bpp, image_size, colours, compression=BI_RGB):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, image_size, 0, 0, colours, 0)


def rle4_rows(rows):
    """Rows of 16-colour indices, top first, as BI_RLE4 bits: bottom-up runs
    of one colour, each row closed by an end of line, the last by the end of
    the bitmap."""
    data = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            colour, run = row[x], 1
            while x + run < len(row) and row[x + run] == colour and run < 255:
                run += 1
            data += bytes((run, colour << 4 | colour))
            x += run
        data += b"\0\0"
    data[-1] = 1
    return bytes(data)


def write_bmp(name, rows, background, ink):
    """Lettering rows (0 background, 1 ink) as a 16-colour bitmap in the
    standard palette, run-length encoded: the lettering's rows are long runs
    of one colour."""
    height, width = len(rows), len(rows[0])
    bits = rle4_rows([[ink if p else background for p in row] for row in rows])
    header = info_header(width, height, 4, len(bits), 16, BI_RLE4) + palette_bytes(VGA)
    offset = 14 + len(header)
    with open(f"{out_dir}/{name}", "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset))
        f.write(header + bits)


def write_ico(name, rows, bpp, palette):
    """One 32 x 32 image; None in rows is a transparent pixel. An 8-bpp
    image keeps only the colours it uses in its colour table."""
    if bpp == 8:
        used = sorted({p for row in rows for p in row if p is not None})
        rows = [[None if p is None else used.index(p) for p in row] for row in rows]
        palette = [palette[i] for i in used]
    size = len(rows)
    xor = pack_rows([[0 if p is None else p for p in row] for row in rows], bpp)
    mask = pack_rows([[p is None for p in row] for row in rows], 1)
    image = info_header(size, size * 2, bpp, len(xor) + len(mask), len(palette)) \
        + palette_bytes(palette) + xor + mask
    colours = len(palette) if bpp < 8 else 0
    with open(f"{out_dir}/{name}", "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", size, size, colours, 0, 1, bpp, len(image), 22))
        f.write(image)


class Canvas:
    def __init__(self, width, height, fill=None):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Filled, corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def hline(self, x0, x1, y, c):
        self.rect(x0, y, x1, y, c)

    def vline(self, x, y0, y1, c):
        self.rect(x, y0, x, y1, c)

    def bevel(self, x0, y0, x1, y1, light, dark):
        """A 1-pixel edge: light on top and left, dark on bottom and right."""
        self.hline(x0, x1, y0, light)
        self.vline(x0, y0, y1, light)
        self.hline(x0, x1, y1, dark)
        self.vline(x1, y0, y1, dark)

    def stamp(self, x0, y0, art, legend):
        """Pixel art: one string a row, legend maps a character to a colour;
        characters not in the legend leave the canvas as it is."""
        for dy, line in enumerate(art):
            for dx, ch in enumerate(line):
                if ch in legend:
                    self.set(x0 + dx, y0 + dy, legend[ch])


def coverage(name, width, height):
    with open(f"{tmp_dir}/{name}", "rb") as f:
        data = f.read()
    if len(data) != width * height:
        sys.exit(f"draw.sh: {name} is {len(data)} bytes, not {width * height}")
    return [[255 - data[y * width + x] for x in range(width)] for y in range(height)]


def lettering(name, width, height):
    """1 (ink) where a pixel is at least half covered, else 0 (dialog grey)."""
    return [[1 if v >= 128 else 0 for v in row]
            for row in coverage(name, width, height)]


# --- setup.ico: a 3.5" diskette, dark body, metal shutter, paper label ---

def diskette():
    P = lambda rgb: nearest(PAL256, rgb)
    outline = P((0, 0, 0))
    body = P((48, 48, 58))
    body_light = P((98, 98, 108))
    body_dark = P((18, 18, 18))
    metal = P((192, 192, 192))
    metal_light = P((238, 238, 238))
    metal_dark = P((128, 128, 128))
    slot = P((28, 28, 28))
    recess = P((38, 38, 44))
    paper = P((255, 255, 255))
    paper_shade = P((208, 208, 208))
    rule = P((0, 0, 153))
    stripe = P((204, 0, 0))

    c = Canvas(32, 32)
    # Body; the top-right corner is cut off.
    c.rect(1, 1, 30, 30, outline)
    c.rect(2, 2, 29, 29, body)
    c.bevel(2, 2, 29, 29, body_light, body_dark)
    for i in range(4):
        for x in range(28 + i, 32):
            c.set(x, 1 + i, None)
        c.set(27 + i, 1 + i, outline)
        if i < 3:
            c.set(27 + i, 2 + i, body)
    # Recess along which the shutter slides.
    c.rect(3, 3, 7, 12, recess)
    # Shutter across the top, with the window onto the disk.
    c.rect(8, 1, 23, 13, outline)
    c.rect(9, 2, 22, 12, metal)
    c.bevel(9, 2, 22, 12, metal_light, metal_dark)
    c.rect(17, 4, 20, 10, slot)
    c.hline(17, 20, 3, metal_dark)
    c.vline(16, 3, 10, metal_dark)
    # Paper label.
    c.rect(6, 16, 25, 29, paper)
    c.vline(25, 16, 29, paper_shade)
    c.hline(6, 25, 15, body_dark)
    c.hline(7, 24, 17, stripe)
    for y in (20, 23, 26):
        c.hline(8, 23, y, rule)
    # Write-protect and density holes.
    for x in (3, 27):
        c.rect(x, 26, x + 1, 27, outline)
        c.hline(x, x + 1, 28, body_light)
    return c.px


# --- touch.ico: a hand touching a monitor's screen ---

HAND = [
    ".....KKK..........",
    "....KWWSK.........",
    "....KWWSK.........",
    "....KWWSK.........",
    "....KWWSK.........",
    "....KWWSK.........",
    "....KWWSKKK.......",
    "....KWWSKWSKKK....",
    "....KWWSKWSKWSKKK.",
    "....KWWSKWSKWSKWSK",
    ".KK.KWWWKWSKWSKWSK",
    "KWWKKWWWWWWWWWWWSK",
    "KWWWKWWWWWWWWWWWSK",
    ".KWWKWWWWWWWWWWWSK",
    ".KWWWWWWWWWWWWWWSK",
    "..KWWWWWWWWWWWWWSK",
    "..KWWWWWWWWWWWWSK.",
    "...KWWWWWWWWWWWSK.",
    "...KWWWWWWWWWWSK..",
    "....KWWWWWWWWWSK..",
    "....KKKKKKKKKKKK..",
    "....KbBBBBBBBBBK..",
    "....KbBBBBBBBBBK..",
    "....KbBBBBBBBBBK..",
]


def touch():
    c = Canvas(32, 32)
    # Monitor case.
    c.rect(3, 0, 31, 21, BLACK)
    c.rect(4, 1, 30, 20, SILVER)
    c.bevel(4, 1, 30, 20, WHITE, GREY)
    # Screen, sunk into the case.
    c.rect(7, 3, 27, 17, GREY)
    c.hline(7, 27, 17, WHITE)
    c.vline(27, 3, 17, WHITE)
    c.rect(8, 4, 26, 16, TEAL)
    c.set(28, 18, LIME)  # power light
    # Hand in front, fingertip on the screen, with a spark where it touches.
    for x, y in ((15, 5), (15, 6), (12, 6), (11, 5), (18, 6), (19, 5),
                 (10, 8), (11, 8), (19, 8), (20, 8)):
        c.set(x, y, YELLOW)
    c.stamp(9, 8, HAND, {"K": BLACK, "W": WHITE, "S": SILVER, "B": NAVY, "b": BLUE})
    return c.px


write_ico("setup.ico", diskette(), 8, PAL256)
write_ico("touch.ico", touch(), 4, VGA)
write_bmp("logo.bmp", lettering("logo.gray", 187, 48), SILVER, BLACK)
write_bmp("welcome.bmp", lettering("welcome.gray", 153, 41), SILVER, RED)
PYTHON
