#!/usr/bin/env python3
"""Independent reader of TR-DOS disk images, written from the disk layout
rules alone (it shares no code with the volume module).

    check_trd.py IMAGE                 walk the catalogue, check its rules
    check_trd.py IMAGE --fresh REF     also compare logical track 0 with REF,
                                       the volume name aside (all 16 sectors)

Prints one line per entry and a summary; exit status 1 on any broken rule.
"""
import struct
import sys

GEOMETRY = {0x16: (80, 2), 0x17: (40, 2), 0x18: (80, 1), 0x19: (40, 1)}
SECTOR = 256


def check(path):
    data = open(path, "rb").read()
    problems = []
    info = data[8 * SECTOR: 9 * SECTOR]
    if len(info) < SECTOR:
        return ["image shorter than 9 sectors"], None
    dtype = info[0xE3]
    if info[0xE7] != 0x10:
        problems.append("trdos id byte is %02X" % info[0xE7])
    if dtype not in GEOMETRY:
        problems.append("disk type byte %02X" % dtype)
        return problems, None
    cyls, sides = GEOMETRY[dtype]
    total = cyls * sides * 16
    if len(data) != total * SECTOR:
        problems.append("size %d, geometry wants %d" % (len(data), total * SECTOR))
    pos = 16
    used = deleted = 0
    for i in range(128):
        e = data[16 * i: 16 * i + 16]
        if e[0] == 0:
            break
        used += 1
        name = e[0:8].decode("latin-1")
        ftype = chr(e[8])
        start, length = struct.unpack_from("<HH", e, 9)
        count, sec, trk = e[13], e[14], e[15]
        if e[0] == 1:
            deleted += 1
        where = trk * 16 + sec
        if where != pos:
            problems.append("entry %d starts at %d, expected %d" % (i, where, pos))
        pos = where + count
        print("%3d %r %s start=%d length=%d sectors=%d at=%d" % (i, name, ftype, start, length, count, where))
    first_free = info[0xE2] * 16 + info[0xE1]
    free = struct.unpack_from("<H", info, 0xE5)[0]
    if first_free != pos:
        problems.append("first free position %d, data ends at %d" % (first_free, pos))
    if info[0xE4] != used:
        problems.append("fileCount %d, entries in use %d" % (info[0xE4], used))
    if info[0xF4] != deleted:
        problems.append("deletedCount %d, deleted entries %d" % (info[0xF4], deleted))
    if deleted == 0 and free != total - pos:
        problems.append("freeSectors %d, expected %d" % (free, total - pos))
    if pos > total:
        problems.append("files reach past the disk (%d > %d)" % (pos, total))
    print("geometry %dx%d files=%d deleted=%d free=%d firstfree=%d label=%r"
          % (cyls, sides, used, deleted, free, first_free, info[0xF5:0xFD].decode("latin-1")))
    return problems, data


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    problems, data = check(sys.argv[1])
    if data is not None and len(sys.argv) == 4 and sys.argv[2] == "--fresh":
        ref = open(sys.argv[3], "rb").read()
        for off in range(16 * SECTOR):
            if 8 * SECTOR + 0xF5 <= off < 8 * SECTOR + 0xFD:
                continue  # the label
            if data[off] != ref[off]:
                problems.append("track 0 byte %d is %02X, the reference has %02X" % (off, data[off], ref[off]))
                break
    for p in problems:
        print("PROBLEM:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
