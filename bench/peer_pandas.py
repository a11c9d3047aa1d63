#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The script a scientist would write instead of pktally, as a yardstick for its speed.

    bench/peer_pandas.py REF MEAS [FACTOR] > table.txt

Reads both lists with pandas (blank-separated: E dE A dA use, and E dE A dA),
pairs every reference peak with its nearest measured peak found by
numpy.searchsorted, kept when it lies within 2 * sqrt(1 + 0.0016 E) keV,
computes the area z-scores (the measured uncertainty alone, and the
reference uncertainty times sqrt(FACTOR)) and the reduced chi-square of the
pairs in use, and writes a text table with a %-format join. It does much
less than pktally: no reconciliation, no multiplets, no peak groups. Needs
Debian's python3-pandas (/usr/bin/python3).
"""

import sys

import numpy as np
import pandas as pd


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit("usage: peer_pandas.py REF MEAS [FACTOR]")
    factor = float(sys.argv[3]) if len(sys.argv) == 4 else 20.0
    ref = pd.read_csv(sys.argv[1], sep=r"\s+", engine="c", header=None, names=["E", "dE", "A", "dA", "use"])
    meas = pd.read_csv(sys.argv[2], sep=r"\s+", engine="c", header=None, names=["E", "dE", "A", "dA"])
    meas = meas.sort_values("E", kind="stable").reset_index(drop=True)
    ref = ref.sort_values("E", kind="stable").reset_index(drop=True)

    me = meas["E"].to_numpy()
    re = ref["E"].to_numpy()
    # The nearest measured peak: the one at or above, or the one below.
    hi = np.searchsorted(me, re).clip(0, len(me) - 1)
    lo = (hi - 1).clip(0, len(me) - 1)
    nearest = np.where(np.abs(me[lo] - re) < np.abs(me[hi] - re), lo, hi)
    window = 2.0 * np.sqrt(1.0 + 0.0016 * re)
    found = np.abs(me[nearest] - re) <= window

    ra = ref["A"].to_numpy()
    rda = ref["dA"].to_numpy()
    ma = meas["A"].to_numpy()[nearest]
    mda = meas["dA"].to_numpy()[nearest]
    with np.errstate(divide="ignore", invalid="ignore"):
        z_meas = np.where(found, (ma - ra) / mda, np.nan)
        z_ref = np.where(found, (ma - ra) / (rda * np.sqrt(factor)), np.nan)
    used = found & (ref["use"].to_numpy() == 1) & (re > 100.0)
    chi2 = float(np.nansum(z_meas[used] ** 2)) / max(int(used.sum()), 1)

    rows = zip(re, ref["dE"].to_numpy(), ra, rda, np.where(found, me[nearest], np.nan), ma, mda, z_meas, z_ref)
    out = sys.stdout
    out.write("%10s %6s %9s %7s | %10s %9s %7s | %6s %6s\n" % ("E", "dE", "A", "dA", "E", "A", "dA", "z", "zref"))
    out.write("\n".join("%10.3f %6.3f %9.0f %7.1f | %10.3f %9.0f %7.1f | %6.1f %6.1f" % r for r in rows))
    out.write("\n\nPairs: %d of %d reference peaks; reduced chi-square %.2f\n" % (int(found.sum()), len(re), chi2))


if __name__ == "__main__":
    main()
