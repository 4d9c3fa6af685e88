#!/usr/bin/env python3
"""The reference for `toldisk ls`: a short lister that parses the catalogue
of each .trd directly (its first 9 sectors) and prints the names."""
import sys

SECTOR = 256
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        head = f.read(9 * SECTOR)
    print(path + ":")
    for at in range(0, 8 * SECTOR, 16):
        entry = head[at:at + 16]
        if len(entry) < 16 or entry[0] == 0:
            break
        if entry[0] == 1:
            continue  # deleted
        name = entry[0:8].decode("latin-1")
        print("%s <%s> %3d" % (name, chr(entry[8]), entry[13]))
    info = head[8 * SECTOR:9 * SECTOR]
    if len(info) == SECTOR:
        print("Free sector %d" % (info[0xE5] | info[0xE6] << 8))
