#!/usr/bin/env python3
"""Draws the file kinds' icons (resources/Yutbek/interfaces/fileicons/*.png):
a 32x32 page with a folded corner, or a folder, in the kind's colour. Run it
again after changing a colour; the PNGs are committed."""
import os
import struct
import sys
import zlib

KINDS = {
    "patcher": (70, 136, 197), "helpfile": (96, 170, 92), "textfile": (150, 150, 150),
    "collective": (197, 136, 70), "object": (120, 92, 180), "reffile": (200, 80, 80),
    "tutorial": (60, 160, 160), "vignette": (180, 160, 60), "application": (40, 40, 40),
    "file": (190, 190, 190), "bogus": (230, 60, 60), "folder": (226, 190, 90),
}
SIZE = 32


def pixel(kind, colour, x, y):
    clear = (0, 0, 0, 0)
    r, g, b = colour
    edge = (max(r - 60, 0), max(g - 60, 0), max(b - 60, 0), 255)
    if kind == "folder":
        if 6 <= y <= 8 and 3 <= x <= 13:
            return edge
        if 9 <= y <= 27 and 3 <= x <= 28:
            return edge if y in (9, 27) or x in (3, 28) else (r, g, b, 255)
        return clear
    left, right, top, bottom, fold = 6, 25, 3, 28, 7
    if not (left <= x <= right and top <= y <= bottom):
        return clear
    if x - (right - fold) > y - top:          # the cut corner
        return clear
    if x - (right - fold) == y - top or x in (left, right) or y in (top, bottom):
        return edge
    if right - fold <= x and y - top <= fold:  # the fold
        return (min(r + 60, 255), min(g + 60, 255), min(b + 60, 255), 255)
    if 17 <= y <= 23 and left + 3 <= x <= right - 3:  # the kind's band
        return (r, g, b, 255)
    return (250, 250, 250, 255)


def png(kind, colour):
    rows = b""
    for y in range(SIZE):
        rows += b"\0" + b"".join(bytes(pixel(kind, colour, x, y)) for x in range(SIZE))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Yutbek", "interfaces",
                        "fileicons")
    os.makedirs(root, exist_ok=True)
    for kind, colour in KINDS.items():
        with open(os.path.join(root, kind + "_icon.png"), "wb") as f:
            f.write(png(kind, colour))
    return 0


if __name__ == "__main__":
    sys.exit(main())
