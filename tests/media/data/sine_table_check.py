#!/usr/bin/env python3
"""Reads quarter-wave tables, one per line: the quarter q, then the q + 1
entries. Prints, per table, q and the largest absolute difference from
numpy's sine of i * (pi / 2) / q."""
import sys

import numpy as np

for line in sys.stdin:
    fields = line.split()
    if not fields:
        continue
    quarter = int(fields[0])
    table = np.array([float(x) for x in fields[1:]], dtype=np.float64)
    if table.size != quarter + 1:
        print(quarter, "size", table.size)
        continue
    i = np.arange(quarter + 1, dtype=np.float64)
    reference = np.sin(i * 1.5707963267948966 / quarter)
    print(quarter, repr(float(np.max(np.abs(table - reference)))))
