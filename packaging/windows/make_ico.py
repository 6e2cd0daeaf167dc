#!/usr/bin/env python3
"""Packs PNG images into one Windows icon file (.ico), each image kept as
PNG, as Windows Vista and later read them: make_ico.py OUT.ico A.png B.png"""
import struct
import sys


def size_of(png):
    width, height = struct.unpack('>II', png[16:24])
    return width, height


def main(out, pngs):
    images = [open(p, 'rb').read() for p in pngs]
    header = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for png in images:
        width, height = size_of(png)
        entries += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32,
                               len(png), offset)
        offset += len(png)
    with open(out, 'wb') as f:
        f.write(header + entries + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2:])
