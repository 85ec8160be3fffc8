#!/usr/bin/env python3
"""Draws the about box's picture (resources/Yutbek/interfaces/qor6about.png,
545 x 499, the size the about box gives it): three boxes joined by patch
cords, in light grey on the box's dark ground, in the empty band between the
version line and the credits. Everything else is clear, since the picture lies
over the about box's texts and button. Run it again after changing the
drawing; the PNG is committed."""
import math
import os
import struct
import zlib

W, H = 545, 499
INK = (215, 215, 215)
CORD = (240, 200, 60)

# boxes: left, top, width, height (all within y 60..260)
BOXES = [(90, 80, 120, 36), (335, 80, 120, 36), (212, 200, 120, 36)]
# cords: from a box's outlet (bottom left) to another's inlet (top left)
CORDS = [((96, 116), (218, 200)), ((341, 116), (230, 200))]


def inside_box_outline(x, y):
    for (l, t, w, h) in BOXES:
        if l <= x < l + w and t <= y < t + h:
            border = x < l + 2 or x >= l + w - 2 or y < t + 2 or y >= t + h - 2
            port = (t <= y < t + 5 or t + h - 5 <= y < t + h) and l + 3 <= x < l + 17
            if border or port:
                return True
    return False


def cord_points():
    # a gentle curve: a cubic from the outlet downwards to the inlet
    points = []
    for (x0, y0), (x1, y1) in CORDS:
        cx0, cy0, cx1, cy1 = x0, y0 + 40, x1, y1 - 40
        for i in range(401):
            t = i / 400
            px = (1 - t) ** 3 * x0 + 3 * (1 - t) ** 2 * t * cx0 + 3 * (1 - t) * t * t * cx1 + t ** 3 * x1
            py = (1 - t) ** 3 * y0 + 3 * (1 - t) ** 2 * t * cy0 + 3 * (1 - t) * t * t * cy1 + t ** 3 * y1
            points.append((px, py))
    return points


POINTS = cord_points()


def near_cord(x, y):
    return any(abs(px - x) <= 1.6 and abs(py - y) <= 1.6 and math.hypot(px - x, py - y) <= 1.6 for px, py in POINTS)


def pixel(x, y):
    if inside_box_outline(x, y):
        return INK + (255,)
    if 110 <= y <= 206 and 80 <= x <= 360 and near_cord(x, y):
        return CORD + (255,)
    return (0, 0, 0, 0)


def png():
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = os.path.join(root, "resources", "Yutbek", "interfaces", "qor6about.png")
    with open(out, "wb") as f:
        f.write(png())


if __name__ == "__main__":
    main()
