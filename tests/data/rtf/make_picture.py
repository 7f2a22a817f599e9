#!/usr/bin/env python3
"""Prints the hex of the small PNG picture embedded in notes_richedit.rtf (8 x 6 pixels: a blue
left half and a yellow right half), in lines of 64 hex digits as a rich edit writes \\pict data."""
import struct
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height):
    rows = b""
    for _ in range(height):
        row = b"\x00"
        for x in range(width):
            row += bytes((0, 0, 255)) if x < width // 2 else bytes((255, 255, 0))
        rows += row
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    h = png(8, 6).hex()
    for i in range(0, len(h), 64):
        print(h[i:i + 64])
