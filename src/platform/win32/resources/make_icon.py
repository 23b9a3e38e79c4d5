#!/usr/bin/env python3
"""Draws the program's icon (a dock with a USB-C port and an arrow into it) and writes it as a
Windows icon file with 16, 32, 48 and 128 pixel images, each a 32-bit BGRA bitmap with its mask.

The output depends on nothing but this script: the same bytes on every run. The build uses the
committed DockUpdate.ico and does not run this; run it again after changing the drawing:

    python3 src/platform/win32/resources/make_icon.py [OUTPUT]
"""
import struct
import sys
from pathlib import Path

SIZES = (16, 32, 48, 128)
SUBSAMPLES = 6  # per axis, for smooth edges

BANNER_BLUE = (21, 66, 139)
ARROW_BLUE = (70, 130, 210)
PORT_WHITE = (255, 255, 255)
LED_GREEN = (60, 190, 110)


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        dx = max(left + radius - x, 0.0, x - (right - radius))
        dy = max(top + radius - y, 0.0, y - (bottom - radius))
        return dx * dx + dy * dy <= radius * radius and left <= x <= right and top <= y <= bottom
    return inside


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# The drawing on the unit square (y downwards), topmost shape first.
SHAPES = (
    (rounded_rect(0.37, 0.685, 0.63, 0.715, 0.015), BANNER_BLUE),  # the port's tongue
    (rounded_rect(0.28, 0.63, 0.72, 0.77, 0.07), PORT_WHITE),      # the USB-C port
    (circle(0.82, 0.59, 0.035), LED_GREEN),                         # the dock's light
    (rounded_rect(0.06, 0.50, 0.94, 0.88, 0.09), BANNER_BLUE),      # the dock
    (triangle((0.24, 0.26), (0.76, 0.26), (0.50, 0.46)), ARROW_BLUE),  # the arrow's head
    (rounded_rect(0.41, 0.04, 0.59, 0.28, 0.02), ARROW_BLUE),       # the arrow's shaft
)


def pixel(size, px, py):
    """The BGRA of one pixel: the covering shapes' colours averaged over its subsamples."""
    total = [0, 0, 0]
    covered = 0
    for sy in range(SUBSAMPLES):
        for sx in range(SUBSAMPLES):
            x = (px + (sx + 0.5) / SUBSAMPLES) / size
            y = (py + (sy + 0.5) / SUBSAMPLES) / size
            for inside, colour in SHAPES:
                if inside(x, y):
                    total = [t + c for t, c in zip(total, colour)]
                    covered += 1
                    break
    if covered == 0:
        return bytes(4)
    red, green, blue = (round(t / covered) for t in total)
    alpha = round(255 * covered / (SUBSAMPLES * SUBSAMPLES))
    return bytes((blue, green, red, alpha))


def icon_image(size):
    """One icon image: its bitmap header, the pixels bottom-up, then the mask (1 = transparent)."""
    rows = [[pixel(size, px, py) for px in range(size)] for py in range(size)]
    mask_stride = ((size + 31) // 32) * 4
    colour = b"".join(b"".join(row) for row in reversed(rows))
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for px, bgra in enumerate(row):
            if bgra[3] == 0:
                line[px // 8] |= 0x80 >> (px % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + bytes(mask)


def icon_file(sizes):
    images = [icon_image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("DockUpdate.ico")
    target.write_bytes(icon_file(SIZES))


if __name__ == "__main__":
    main()
