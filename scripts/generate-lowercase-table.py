#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the lower-case table of platform/Text.cpp: every code point whose lower-case
# mapping is one other code point, as runs of equal offset (stride 1, or 2 where upper
# and lower case alternate). Python 3.11 and Qt 6.4 both follow Unicode 14, and the
# table test compares the result with QString::toLower for every code point.
# Usage: scripts/generate-lowercase-table.py > table.txt, then paste it into Text.cpp.
import sys
import unicodedata

mapped = []
for c in range(0x110000):
    if 0xD800 <= c < 0xE000:
        continue
    lower = chr(c).lower()
    # U+0130 is the one code point with a longer mapping; Text.cpp spells it out.
    if lower != chr(c) and len(lower) == 1:
        mapped.append((c, ord(lower) - c))

runs = []
i = 0
while i < len(mapped):
    first, offset = mapped[i]
    best_stride, best_count = 1, 1
    for stride in (1, 2):
        j = i + 1
        while j < len(mapped) and mapped[j] == (first + stride * (j - i), offset):
            j += 1
        if j - i > best_count:
            best_stride, best_count = stride, j - i
    runs.append((first, first + best_stride * (best_count - 1), offset, best_stride))
    i += best_count

print(f"    // Unicode {unicodedata.unidata_version}: {len(mapped)} code points in {len(runs)} runs.")
cells = [f"{{0x{a:04X}, 0x{b:04X}, {d}, {s}}}," for a, b, d, s in runs]
for k in range(0, len(cells), 3):
    sys.stdout.write("    " + " ".join(cells[k:k + 3]) + "\n")
