#!/usr/bin/env python3
"""Independent reader of sector-level disk images (FDI, UDI), written from the
container layouts alone (it shares no code with the image modules).

    sector_image.py IMAGE OUT.trd

Writes the disk's 256-byte sectors R = 1..16 of every track in logical order
(cylinder 0 side 0, cylinder 0 side 1, ...) to OUT.trd, so that a TR-DOS reader
can walk it, and prints JSON: the container, its geometry, the head numbers the
sector IDs of each side carry, and the problems found (a missing or doubled
sector, a size other than 256 bytes, a CRC error). Exit status 1 on a problem.
"""
import binascii
import json
import struct
import sys
import zlib

SECTOR = 256
SECTORS_PER_TRACK = 16


def crc_ccitt(data):
    """CRC-16 of a floppy's ID and data fields: polynomial 1021h, starting at FFFFh."""
    return binascii.crc_hqx(data, 0xFFFF)


def read_fdi(image):
    """Yields (cylinder, side, [(C, H, R, N, data, crc_ok)]) for every track."""
    cylinders, heads = struct.unpack_from("<HH", image, 4)
    data_area, extra = struct.unpack_from("<H", image, 10)[0], struct.unpack_from("<H", image, 12)[0]
    at = 14 + extra
    tracks = []
    for c in range(cylinders):
        for h in range(heads):
            track_offset, _, count = struct.unpack_from("<IHB", image, at)
            at += 7
            sectors = []
            for _ in range(count):
                ic, ih, ir, n, flags, offset = struct.unpack_from("<BBBBBH", image, at)
                at += 7
                start = data_area + track_offset + offset
                size = 128 << n
                sectors.append((ic, ih, ir, n, image[start:start + size], flags & (1 << n) != 0))
            tracks.append((c, h, sectors))
    return cylinders, heads, tracks


def raw_sectors(raw):
    """The sectors of an MFM track as the head reads it: A1 A1 A1 FE ID, then A1 A1 A1 FB/F8 data."""
    sectors = []
    at = raw.find(b"\xa1\xa1\xa1\xfe")
    while at >= 0:
        c, h, r, n = raw[at + 4:at + 8]
        id_ok = crc_ccitt(raw[at:at + 8]) == struct.unpack_from(">H", raw, at + 8)[0]
        size = 128 << n
        mark = -1
        for m in (raw.find(b"\xa1\xa1\xa1\xfb", at + 10, at + 80), raw.find(b"\xa1\xa1\xa1\xf8", at + 10, at + 80)):
            if m >= 0 and (mark < 0 or m < mark):
                mark = m
        if id_ok and mark >= 0:
            data = raw[mark + 4:mark + 4 + size]
            data_ok = crc_ccitt(raw[mark:mark + 4 + size]) == struct.unpack_from(">H", raw, mark + 4 + size)[0]
            sectors.append((c, h, r, n, data, data_ok))
        at = raw.find(b"\xa1\xa1\xa1\xfe", at + 10)
    return sectors


def read_udi(image):
    cylinders, heads = image[9] + 1, image[10] + 1
    extra = struct.unpack_from("<I", image, 12)[0]
    at = 16 + extra
    tracks = []
    for c in range(cylinders):
        for h in range(heads):
            kind, length = struct.unpack_from("<BH", image, at)
            at += 3
            if kind == 0xF0:  # compressed: the real type and length, then a zlib stream
                kind, length = struct.unpack_from("<BH", image, at)
                at += 3
                unpack = zlib.decompressobj()
                body = unpack.decompress(image[at:])
                at = len(image) - len(unpack.unused_data)
            else:
                body = image[at:at + length + (length + 7) // 8]
                at += length + (length + 7) // 8
            tracks.append((c, h, raw_sectors(body[:length])))
    return cylinders, heads, tracks


def main():
    image = open(sys.argv[1], "rb").read()
    if image.startswith(b"FDI"):
        form, (cylinders, heads, tracks) = "FDI", read_fdi(image)
    elif image.startswith(b"UDI!"):
        form, (cylinders, heads, tracks) = "UDI", read_udi(image)
    else:
        print(json.dumps({"problems": ["neither FDI nor UDI"]}))
        return 1
    problems = []
    head_numbers = {side: set() for side in range(heads)}
    out = bytearray()
    for c, side, sectors in tracks:
        for r in range(1, SECTORS_PER_TRACK + 1):
            found = [s for s in sectors if s[2] == r]
            if len(found) != 1:
                problems.append("cylinder %d side %d: %d sectors R=%d" % (c, side, len(found), r))
                out += bytes(SECTOR)
                continue
            ic, ih, _, n, data, ok = found[0]
            head_numbers[side].add(ih)
            if ic != c or n != 1 or not ok:
                problems.append("cylinder %d side %d R=%d: ID C=%d N=%d%s" % (c, side, r, ic, n, "" if ok else ", CRC error"))
            out += data[:SECTOR].ljust(SECTOR, b"\0")
    open(sys.argv[2], "wb").write(out)
    print(json.dumps({"format": form, "cylinders": cylinders, "sides": heads,
                      "headNumbers": {str(s): sorted(v) for s, v in head_numbers.items()},
                      "problems": problems}))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
