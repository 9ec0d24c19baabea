#!/usr/bin/env python3
"""Draws the program icon, a card above a card reader, in the 16 colours of the standard
Windows palette, at 32x32 and 16x16 pixels. Writes icon32.png, icon16.png,
icon64.png (the 32-pixel picture doubled, for desktop menus that ask for 48 pixels or
more) and hidbench.ico (16 and 32, 4 bits per pixel) next to this script. Standard library only;
run it again after changing a picture and commit the results."""

import os
import struct
import zlib

# The standard 16-colour palette, in its Windows order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARKRED, DARKGREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)
CLEAR = None


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px[y][x] = colour

    def box(self, x0, y0, x1, y1, face, edge=BLACK, round_corners=True):
        self.fill(x0, y0, x1, y1, edge)
        self.fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, face)
        if round_corners:
            for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
                self.px[y][x] = CLEAR

    def dot(self, x, y, colour):
        self.px[y][x] = colour


def draw32():
    c = Canvas(32)
    # Reader: a grey desk unit with a light top face, a slot and a green lamp.
    c.box(2, 17, 29, 29, GREY)
    c.fill(3, 18, 28, 21, SILVER)
    c.fill(5, 24, 18, 24, BLACK)
    c.fill(24, 24, 26, 26, GREEN)
    c.fill(3, 28, 28, 28, BLACK)
    # Card: white with a navy band and a gold contact chip, held over the reader.
    c.box(5, 2, 24, 14, WHITE)
    c.fill(6, 3, 23, 5, NAVY)
    c.box(8, 8, 12, 11, YELLOW, OLIVE, round_corners=False)
    c.fill(15, 9, 21, 9, GREY)
    c.fill(15, 11, 19, 11, GREY)
    # Radio waves between card and reader.
    for x, y in ((26, 6), (27, 7), (27, 8), (27, 9), (26, 10),
                 (28, 4), (29, 5), (30, 6), (30, 7), (30, 8), (30, 9), (30, 10), (29, 11), (28, 12)):
        c.dot(x, y, BLUE)
    return c


def draw16():
    c = Canvas(16)
    c.box(1, 9, 14, 15, GREY)
    c.fill(2, 10, 13, 11, SILVER)
    c.fill(3, 13, 8, 13, BLACK)
    c.fill(11, 13, 12, 13, GREEN)
    c.box(2, 1, 12, 7, WHITE)
    c.fill(3, 2, 11, 2, NAVY)
    c.fill(4, 4, 5, 5, YELLOW)
    for x, y in ((13, 3), (14, 4), (13, 5)):
        c.dot(x, y, BLUE)
    return c


def doubled(canvas):
    """Each pixel as a 2x2 block: the picture stays sharp where a menu would blur it."""
    c = Canvas(canvas.size * 2)
    for y, row in enumerate(canvas.px):
        for x, p in enumerate(row):
            c.fill(2 * x, 2 * y, 2 * x + 1, 2 * y + 1, p)
    return c


def png_bytes(canvas):
    rows = b""
    for row in canvas.px:
        rows += b"\0"
        for p in row:
            rows += bytes(PALETTE[p] + (255,)) if p is not CLEAR else b"\0\0\0\0"

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    n = canvas.size
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def ico_image(canvas):
    """A 4-bit DIB with its AND mask, bottom row first, as an icon resource holds it."""
    n = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    colour_stride = ((n * 4 + 31) // 32) * 4
    mask_stride = ((n + 31) // 32) * 4
    colour = b""
    mask = b""
    for row in reversed(canvas.px):
        line = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            index = 0 if p is CLEAR else p
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if p is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        colour += bytes(line)
        mask += bytes(bits)
    return header + palette + colour + mask


def ico_bytes(canvases):
    images = [ico_image(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, data in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.size, c.size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    big, small = draw32(), draw16()
    with open(os.path.join(here, "icon32.png"), "wb") as f:
        f.write(png_bytes(big))
    with open(os.path.join(here, "icon16.png"), "wb") as f:
        f.write(png_bytes(small))
    with open(os.path.join(here, "icon64.png"), "wb") as f:
        f.write(png_bytes(doubled(big)))
    with open(os.path.join(here, "hidbench.ico"), "wb") as f:
        f.write(ico_bytes([big, small]))


if __name__ == "__main__":
    main()
