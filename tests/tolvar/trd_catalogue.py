#!/usr/bin/env python3
"""Independent reader of a .trd image: walks the catalogue by the disk layout rules and
prints it as JSON. With --extract NAME TYPE OUT it writes that live file's sectors to OUT.
Exit code 1 when the layout rules are broken (gaps between files, wrong counts)."""
import json
import struct
import sys


def read_catalogue(image):
    entries = []
    for i in range(128):
        raw = image[16 * i:16 * i + 16]
        if raw[0] == 0:
            break
        name, ftype, start, length, count, sector, track = struct.unpack("<8scHHBBB", raw)
        entries.append({
            "index": i,
            "name": name.decode("latin-1").rstrip(" ") if raw[0] != 1 else None,
            "deleted": raw[0] == 1,
            "type": ftype.decode("latin-1"),
            "start": start,
            "length": length,
            "sectors": count,
            "first": track * 16 + sector,
        })
    info = image[8 * 256:9 * 256]
    disk = {
        "firstFree": info[0xE2] * 16 + info[0xE1],
        "diskType": info[0xE3],
        "fileCount": info[0xE4],
        "freeSectors": struct.unpack("<H", info[0xE5:0xE7])[0],
        "trdosId": info[0xE7],
        "deletedCount": info[0xF4],
        "label": info[0xF5:0xFD].decode("latin-1"),
    }
    return entries, disk


def check(entries, disk):
    problems = []
    pos = 16
    for e in entries:
        if e["first"] != pos:
            problems.append("entry %d starts at %d, expected %d" % (e["index"], e["first"], pos))
        pos = e["first"] + e["sectors"]
    if entries and disk["firstFree"] != pos:
        problems.append("first free %d, expected %d" % (disk["firstFree"], pos))
    if disk["fileCount"] != len(entries):
        problems.append("fileCount %d, entries %d" % (disk["fileCount"], len(entries)))
    deleted = sum(1 for e in entries if e["deleted"])
    if disk["deletedCount"] != deleted:
        problems.append("deletedCount %d, deleted entries %d" % (disk["deletedCount"], deleted))
    if disk["trdosId"] != 0x10:
        problems.append("not a TR-DOS disk")
    return problems


def main():
    image = open(sys.argv[1], "rb").read()
    entries, disk = read_catalogue(image)
    if len(sys.argv) >= 6 and sys.argv[2] == "--extract":
        for e in entries:
            if not e["deleted"] and e["name"] == sys.argv[3] and e["type"] == sys.argv[4]:
                data = image[e["first"] * 256:(e["first"] + e["sectors"]) * 256]
                open(sys.argv[5], "wb").write(data)
                return 0
        print("not found", file=sys.stderr)
        return 1
    problems = check(entries, disk)
    print(json.dumps({"entries": entries, "disk": disk, "problems": problems}, indent=1))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
