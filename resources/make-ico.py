#!/usr/bin/env python3
"""Writes mainicon.ico (32 x 32, 16 colours) from mainicon.xpm, so that the
Windows icon shows the same picture as the X11 one. Run it after changing
the XPM:  python3 resources/make-ico.py"""
import pathlib
import struct

here = pathlib.Path(__file__).parent
rows = [line.strip().rstrip(",").rstrip("};").strip('"')
        for line in (here / "mainicon.xpm").read_text().splitlines() if line.startswith('"')]
width, height, colours, _ = map(int, rows[0].split())
palette = {}
for row in rows[1:1 + colours]:
    palette[row[0]] = int(row.split("c ")[1].strip()[1:], 16)  # 0xRRGGBB
index = {char: i for i, char in enumerate(palette)}
pixels = rows[1 + colours:]

# 4 bits a pixel, bottom row first; an all-zero mask: every pixel opaque.
image = b"".join(bytes(index[row[x]] << 4 | index[row[x + 1]] for x in range(0, width, 2))
                 for row in reversed(pixels))
mask = bytes(width // 8 * height)
header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, len(image) + len(mask), 0, 0, 16, 0)
colour_table = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                        for c in list(palette.values()) + [0] * (16 - len(palette)))
bitmap = header + colour_table + image + mask
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(bitmap), 22) + bitmap
(here / "mainicon.ico").write_bytes(icon)
