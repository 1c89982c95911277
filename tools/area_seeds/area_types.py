#!/usr/bin/env python3
"""Lists the calibration and navigation types that AREA files name.

    area_types.py [--tables IMAGO_DIR] FILE_OR_DIR...

For each file: its byte order (from directory word 2, which is 4 or 5), the calibration type
(directory word 52) and the navigation type (the first word of the navigation block,
at the byte offset of word 35; none when word 35 is 0). With --tables, the types of
the runtime's dispatch tables (the four-character names of the rows in IMAGO_DIR's
kb1*.hpp and nv1*.hpp) that no file names are listed after them, and the exit status
is 1 when there is any (2 for a bad command line). A file that is no
area (too short, word 2 neither 4 nor 5 in either order) is listed as such.

The fuzz target's corpus: tools/area_seeds/area_types.py --tables imago tests/fuzz/corpus/imago_area
"""
import pathlib
import re
import struct
import sys

ROW = re.compile(r'(calibration|navigation)_row<[^;]*?\("(.{4})"\)', re.S)


def text(word_bytes):
    return word_bytes.decode("latin-1")


def area_types(data):
    """(order, calibration type, navigation type) of an area's bytes, or None."""
    if len(data) < 256:
        return None
    for order in ("<", ">"):
        if struct.unpack_from(order + "i", data, 4)[0] in (4, 5):
            break
    else:
        return None
    cal = text(data[51 * 4:52 * 4])
    nav_at = struct.unpack_from(order + "i", data, 34 * 4)[0]
    nav = text(data[nav_at:nav_at + 4]) if 0 < nav_at and nav_at + 4 <= len(data) else None
    return ("little-endian" if order == "<" else "big-endian", cal, nav)


def table_types(imago):
    kinds = {"calibration": set(), "navigation": set()}
    for header in sorted(pathlib.Path(imago).glob("*.hpp")):
        if header.name.startswith(("kb1", "nv1")):
            for kind, name in ROW.findall(header.read_text(encoding="latin-1")):
                kinds[kind].add(name)
    return kinds


def main(argv):
    tables = None
    if len(argv) >= 2 and argv[0] == "--tables":
        tables, argv = argv[1], argv[2:]
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    files = []
    for arg in argv:
        p = pathlib.Path(arg)
        files.extend(sorted(f for f in p.iterdir() if f.is_file()) if p.is_dir() else [p])
    named = {"calibration": set(), "navigation": set()}
    for f in files:
        types = area_types(f.read_bytes())
        if types is None:
            print(f"{f.name:32} not an area")
            continue
        order, cal, nav = types
        named["calibration"].add(cal)
        if nav is not None:
            named["navigation"].add(nav)
        print(f"{f.name:32} {order:14} calibration {cal!r:8} navigation {nav!r}")
    unnamed = 0
    if tables is not None:
        for kind, names in table_types(tables).items():
            missing = sorted(names - named[kind])
            unnamed += len(missing) + (not names)  # a table of no rows: a wrong IMAGO_DIR
            print(f"{kind} types of the tables: {len(names)}, named by no file: {len(missing)}"
                  + (" (" + ", ".join(repr(n) for n in missing) + ")" if missing else ""))
    return 1 if unnamed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
