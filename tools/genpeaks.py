#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a reference and a measured peak list for trying out pktally.

Both files hold N peaks, one per line, in pktally's format:

    reference:  E dE A dA use
    measured:   E dE A dA

The reference peaks lie on a jittered grid from --low keV up (3000 keV, or
farther for big N so that the grid step stays near --step keV); neighbours
are at least 40 % of a grid step apart, far more than the 0.01 keV within
which pktally takes two peaks for one. The measured list is the reference
seen by an analysis of a spectrum counted --factor times shorter: jittered
energies, areas scattered by sqrt(factor) times the reference area
uncertainty (the shorter count's uncertainty), some peaks missed, some neighbouring
pairs reported as one peak (doublets), and false hits to make up N peaks.

The same --seed gives the same files (Python's own random generator).
Standard library only.
"""

import argparse
import math
import random
import sys

# pktally's resolution curve (keV), for deciding what counts as a doublet.
def fwhm(e):
    x = 2.5 * e
    return 0.4 * (1.9794 + 0.00073826 * x - 1.7718e-8 * x * x)


def reference_peaks(rng, n, low, high):
    step = (high - low) / n if n else 0.0
    peaks = []
    for i in range(n):
        e = low + (i + 0.5 + 0.6 * (rng.random() - 0.5)) * step
        area = math.exp(rng.uniform(math.log(50.0), math.log(1e6)))
        background = math.exp(rng.uniform(math.log(10.0), math.log(1e5)))
        d_area = math.sqrt(area + 2.0 * background)
        d_e = rng.uniform(0.01, 0.3)
        use = 1 if rng.random() < 0.95 else 0
        peaks.append((round(e, 3), round(d_e, 3), round(area), round(d_area, 1), use))
    return peaks


def measured_peaks(rng, ref, n, low, high, factor, miss, doublet, min_gap):
    scale = factor if factor > 0 else 1.0
    out = []
    i = 0
    while i < len(ref):
        e, d_e, area, d_area, _ = ref[i]
        if rng.random() < miss:
            i += 1
            continue
        if (i + 1 < len(ref) and rng.random() < doublet
                and ref[i + 1][0] - e < fwhm(max(e, 20.0))):
            e2, _, area2, d_area2, _ = ref[i + 1]
            total = area + area2
            e = (e * area + e2 * area2) / total if total > 0 else (e + e2) / 2
            area = total
            d_area = math.hypot(d_area, d_area2)
            i += 1
        i += 1
        # The shorter count scatters the area by sqrt(factor) times the
        # reference uncertainty.
        d_area_meas = d_area * math.sqrt(scale)
        e_meas = e + rng.gauss(0.0, d_e)
        a_meas = max(area + rng.gauss(0.0, d_area_meas), 1.0)
        out.append((round(e_meas, 3), round(d_e * rng.uniform(1.0, 2.0), 3), round(a_meas),
                    round(d_area_meas * rng.uniform(0.9, 1.1), 1)))

    # Keep the peaks apart (pktally drops a peak within 0.01 keV of one read
    # before), then make up N with false hits.
    found = [p + (False,) for p in out]
    while True:
        found.sort()
        kept = []
        for p in found:
            if not kept or p[0] - kept[-1][0] > min_gap:
                kept.append(p)
        if len(kept) >= n:
            break
        for _ in range(int((n - len(kept)) * 1.1) + 1):
            e = round(rng.uniform(low, high), 3)
            a = round(rng.uniform(5.0, 300.0))
            kept.append((e, round(rng.uniform(0.05, 0.5), 3), a, round(math.sqrt(a) * rng.uniform(2.0, 5.0), 1), True))
        found = kept
    # Too many: drop false hits at random, then real peaks from the top.
    extra = len(kept) - n
    if extra > 0:
        false_hits = [k for k, p in enumerate(kept) if p[4]]
        drop = set(rng.sample(false_hits, min(extra, len(false_hits))))
        kept = [p for k, p in enumerate(kept) if k not in drop][:n]
    return [p[:4] for p in kept]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("n", type=int, help="number of peaks in each list")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--ref", required=True, help="reference file to write")
    parser.add_argument("--meas", required=True, help="measured file to write")
    parser.add_argument("--low", type=float, default=20.0, help="lowest energy, keV (default 20)")
    parser.add_argument("--high", type=float, default=None,
                        help="highest energy, keV (default: 3000, or low + N * step when that is more)")
    parser.add_argument("--step", type=float, default=0.1,
                        help="grid step (keV) that sets the spread of big lists (default 0.1)")
    parser.add_argument("--factor", type=float, default=20.0, help="counting-time factor (default 20)")
    parser.add_argument("--miss", type=float, default=0.05, help="share of reference peaks missed")
    parser.add_argument("--doublet", type=float, default=0.03, help="share reported with a neighbour as one peak")
    parser.add_argument("--shuffle", action="store_true", help="write the peaks in random order")
    args = parser.parse_args(argv)

    if args.n < 0:
        parser.error("N must not be negative")
    high = args.high if args.high is not None else max(3000.0, args.low + args.n * args.step)
    # More than 0.01 keV apart once stored in single precision, whose steps
    # grow with the energy (2^-6 keV from 2^17 keV on, 2^-5 from 2^18 on).
    top = max(abs(args.low), abs(high), 1.0)
    min_gap = max(0.02, 3.0 * 2.0 ** (math.frexp(top)[1] - 24))
    if args.n > 0 and 0.4 * (high - args.low) / args.n <= min_gap + 0.002:
        parser.error("the energy range is too narrow for N peaks more than %g keV apart" % min_gap)

    rng = random.Random(args.seed)
    ref = reference_peaks(rng, args.n, args.low, high)
    meas = measured_peaks(rng, ref, args.n, args.low, high, args.factor, args.miss, args.doublet, min_gap)
    if args.shuffle:
        rng.shuffle(ref)
        rng.shuffle(meas)

    with open(args.ref, "w", encoding="ascii") as f:
        f.writelines("%.3f %.3f %d %.1f %d\n" % p for p in ref)
    with open(args.meas, "w", encoding="ascii") as f:
        f.writelines("%.3f %.3f %d %.1f\n" % p for p in meas)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
