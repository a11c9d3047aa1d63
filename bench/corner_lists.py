#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes one peak file that makes every closest-match search pass many far peaks.

    bench/corner_lists.py KIND N FILE

The file holds N far peaks at negative energies and up to N records at
ordinary energies above them; given as both lists (`pktally FILE FILE`),
every record searches from more than 2^18 keV above the head of the list.
A search that walks the list peak by peak makes the run quadratic in N.
The kinds are the shapes of tests/model/far_corners_test.cpp:

  one-kev      far peaks 1 keV apart from -300000 keV, records at 101.3, 102.3, ... keV
  straddling   far peaks half a grid step apart, straddling the windows of records
               that lie half a step off the grid
  half-step    far peaks half a step apart just above -2^18 keV, records 3 keV apart
  offsets      the same far peaks, records (at most 2000) at distinct offsets from the grid

Standard library only.
"""

import sys

STEP = 2.0 ** -5  # grid step of distances from 2^18 to 2^19 keV

KINDS = {
    "one-kev": (lambda i: -300000.0 + i, 0.1, lambda i: 101.3 + i, None),
    "straddling": (lambda i: -2.0 ** 17 + 8 + i * STEP / 2 + STEP / 4, 0.0,
                   lambda i: 2.0 ** 17 + 400 + 3 * i + STEP / 2, None),
    "half-step": (lambda i: -2.0 ** 18 + 16 + i * STEP / 2, 0.0, lambda i: 1000.1 + 3 * i, None),
    "offsets": (lambda i: -2.0 ** 18 + 16 + i * STEP / 2, 0.0,
                lambda i: 100.1 + 2 * i + (i % 7) * 2.0 ** -11 + (i % 5) * 2.0 ** -9, 2000),
}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in KINDS:
        raise SystemExit("usage: corner_lists.py {%s} N FILE" % ",".join(KINDS))
    far, far_de, record, most = KINDS[sys.argv[1]]
    n = int(sys.argv[2])
    lines = ["%.9g %g 100 10 1" % (far(i), far_de) for i in range(n)]
    lines += ["%.9g 0.1 100 10 1" % record(i) for i in range(n if most is None else min(n, most))]
    with open(sys.argv[3], "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
