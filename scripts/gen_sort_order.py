#!/usr/bin/env python3
"""Derives jet/format/sort_order_data.inc from the published text sort-order weights.

Usage: scripts/gen_sort_order.py SORTORDER_DIR [OUTPUT]
  SORTORDER_DIR holds index_codes_genleg.txt, index_codes_ext_genleg.txt
  (General Legacy) and index_codes_gen.txt, index_codes_ext_gen.txt (General).
  OUTPUT defaults to jet/format/sort_order_data.inc beside this script's checkout.

Input: one line per UTF-16 code unit, U+0000..U+00FF in the first file and
U+0100..U+FFFF without the surrogates in the second. A line is a kind letter
followed by comma-separated groups of hex digits (a leading zero may be
missing):
  S<inline>                   simple letter or sign
  I<inline>,<extra>           letter with an accent: extra is its accent code
  U<unprintable>              sign left out of the main key, listed at the end
  P<modifier>                 adds its value to the previous accent code
  Z<inline>,<extra?>,<flag>   letter with a second-level flag (1 or other)
  X                           ignored entirely

Output: for each sort order a byte pool and a list of runs. A run covers
`count` consecutive code units of one kind whose main bytes grow by `step`
(read as one big-endian number) from one unit to the next and whose other
parts are equal. Pool entries are a length byte followed by that many bytes.
"""

import os
import sys

KINDS = "SIUPZX"
NONE = 0xFFFFFFFF


def code_bytes(text):
    if text == "":
        return None
    if len(text) % 2:
        text = "0" + text
    return bytes.fromhex(text)


def load_lines(base, ext):
    with open(base, encoding="ascii") as f:
        first = f.read().split("\n")
    with open(ext, encoding="ascii") as f:
        rest = f.read().split("\n")
    first = first[:256]
    rest = rest[: 0x10000 - 0x100 - 0x800]
    if len(first) != 256 or len(rest) != 0x10000 - 0x100 - 0x800:
        raise SystemExit("unexpected line count in %s or %s" % (base, ext))
    units = [u for u in range(0x10000) if not 0xD800 <= u <= 0xDFFF]
    return dict(zip(units, first + rest))


def parse(line):
    kind = line[:1]
    if kind not in KINDS:
        raise SystemExit("unknown kind in line %r" % line)
    parts = line[1:].split(",") if len(line) > 1 else []
    main = extra = None
    flag = 0
    if kind in "SUP":
        main = code_bytes(parts[0])
    elif kind == "I":
        main, extra = code_bytes(parts[0]), code_bytes(parts[1])
    elif kind == "Z":
        main, extra = code_bytes(parts[0]), code_bytes(parts[1])
        flag = 2 if parts[2] == "1" else 3
    if kind == "P" and len(main) != 1:
        raise SystemExit("modifier of more than one byte: %r" % line)
    return kind, main, extra, flag


def build(table):
    parsed = {u: parse(line) for u, line in table.items()}
    for u, (kind, main, extra, flag) in parsed.items():
        if (main and len(main) > 16) or (extra and len(extra) > 16):
            raise SystemExit("U+%04X: more than 16 bytes in one group" % u)

    pool = bytearray()
    pool_index = {}

    def intern(b):
        if b is None:
            return NONE
        if b not in pool_index:
            pool_index[b] = len(pool)
            pool.append(len(b))
            pool.extend(b)
        return pool_index[b]

    runs = []
    for u in sorted(parsed):
        kind, main, extra, flag = parsed[u]
        if runs:
            r = runs[-1]
            same = (r["first"] + r["count"] == u and r["kind"] == kind and r["extra"] == extra
                    and r["flag"] == flag)
            if same and kind == "X":
                r["count"] += 1
                continue
            if same and kind in "SI" and len(main) == len(r["main"]):
                delta = int.from_bytes(main, "big") - int.from_bytes(r["main"], "big")
                if r["count"] == 1 and 0 < delta < 0x10000:
                    r["step"] = delta
                    r["count"] += 1
                    continue
                if r["count"] > 1 and delta == r["step"] * r["count"]:
                    r["count"] += 1
                    continue
        runs.append(dict(first=u, count=1, kind=kind, main=main, extra=extra, flag=flag, step=0))
    for r in runs:
        r["mainAt"] = intern(r["main"])
        r["extraAt"] = intern(r["extra"])
    return pool, runs


def emit(out, name, pool, runs):
    out.append("static const uint8_t k%sPool[] = {" % name)
    for i in range(0, len(pool), 24):
        out.append("    " + ",".join("0x%02x" % b for b in pool[i : i + 24]) + ",")
    out.append("};")
    out.append("static const SortRun k%sRuns[] = {" % name)
    for r in runs:
        out.append("    {0x%04x,%d,'%s',%d,%s,%s,%d}," % (
            r["first"], r["count"], r["kind"], r["step"],
            "kNoBytes" if r["mainAt"] == NONE else str(r["mainAt"]),
            "kNoBytes" if r["extraAt"] == NONE else str(r["extraAt"]),
            r["flag"]))
    out.append("};")


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    src = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[2] if len(sys.argv) == 3 else os.path.join(here, "..", "jet", "format", "sort_order_data.inc")
    out = [
        "// Derived by scripts/gen_sort_order.py from the published text sort-order",
        "// weights (General Legacy and General); regenerate rather than edit.",
        "// Included by sort_order.cpp only; SortRun and kNoBytes come from sort_order.h.",
    ]
    for name, base, ext in (("GeneralLegacy", "index_codes_genleg.txt", "index_codes_ext_genleg.txt"),
                            ("General", "index_codes_gen.txt", "index_codes_ext_gen.txt")):
        pool, runs = build(load_lines(os.path.join(src, base), os.path.join(src, ext)))
        emit(out, name, pool, runs)
    with open(target, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
