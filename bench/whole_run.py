#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times whole pktally runs on generated peak lists and prints a markdown table.

For each N (default 10^3, 10^4, 10^5 and 10^6) tools/genpeaks.py writes a
reference and a measured list of N peaks each; the release build of pktally
compares them, with the report going to /dev/null. The table gives the best
wall-clock time of --runs runs, the time per peak (per peak of one list), the
peak resident set size of the run, and that memory per peak read (2N peaks)
and per peak of one list (N).

    bench/whole_run.py [--runs 3] [--seed 1] [--step KEV | --gaps LO HI] [--build-dir DIR]
                       [--exe PROGRAM] [N ...]

--gaps draws the gaps between neighbouring reference peaks uniformly from
LO to HI keV instead (from 20 keV up; 1.5 to 4.5 keV reach 3 * 10^6 keV at
10^6 peaks), with the measured peaks made from them here in the same way as
genpeaks.py does. Without --build-dir (or --exe) the release preset is
configured and built first.
Standard library only, and GNU time for the peak memory.
"""

import argparse
import math
import os
import random
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
TIME = "/usr/bin/time"  # GNU time (Debian package "time")


def run_once(exe, ref, meas, scratch):
    """Wall seconds and peak RSS (bytes) of one run.

    The peak RSS comes from GNU time: Linux carries a process's high-water
    mark across exec, so a child forked from this Python process would be
    charged with Python's own memory.
    """
    report = pathlib.Path(scratch) / "rss"
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        done = subprocess.run([TIME, "-f", "%M", "-o", str(report), str(exe), str(ref), str(meas)], stdout=sink,
                              stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("pktally exited with %d: %s" % (done.returncode, done.stderr.decode(errors="replace")))
    kib = int(report.read_text().split()[-1])
    return seconds, kib * 1024


def write_gap_lists(n, lo, hi, seed, ref_path, meas_path):
    """Reference peaks with gaps drawn from [lo, hi] keV, and a measured list
    of n peaks: each reference peak jittered by its uncertainty (5 % missed),
    with false hits anywhere in the range to make up n."""
    rng = random.Random(seed)
    ref = []
    e = 20.0
    for _ in range(n):
        area = math.exp(rng.uniform(math.log(50.0), math.log(1e6)))
        ref.append((round(e, 3), round(rng.uniform(0.01, 0.3), 3), round(area), round(math.sqrt(area) * 2.0, 1),
                    1 if rng.random() < 0.95 else 0))
        e += rng.uniform(lo, hi)
    meas = []
    for r_e, r_de, area, d_area, _ in ref:
        if rng.random() < 0.05:
            continue
        meas.append((round(r_e + rng.gauss(0.0, r_de), 3), round(r_de * rng.uniform(1.0, 2.0), 3),
                     max(1, round(area + rng.gauss(0.0, d_area * 4.5))), round(d_area * 4.5, 1)))
    while len(meas) < n:
        a = round(rng.uniform(5.0, 300.0))
        meas.append((round(rng.uniform(20.0, e), 3), round(rng.uniform(0.05, 0.5), 3), a, round(math.sqrt(a) * 3, 1)))
    meas.sort()
    # Keep the measured peaks apart, as pktally would drop one of two within 0.01 keV.
    kept = []
    for p in meas:
        if not kept or p[0] - kept[-1][0] > 0.02:
            kept.append(p)
    meas = kept
    with open(ref_path, "w", encoding="ascii") as f:
        f.writelines("%.3f %.3f %d %.1f %d\n" % p for p in ref)
    with open(meas_path, "w", encoding="ascii") as f:
        f.writelines("%.3f %.3f %d %.1f\n" % p for p in meas)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sizes", nargs="*", type=int, default=[1000, 10000, 100000, 1000000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build-dir", type=pathlib.Path)
    parser.add_argument("--step", type=float,
                        help="keV a peak at every size (default: genpeaks.py's, 20-3000 keV or 0.1 keV a peak)")
    parser.add_argument("--gaps", type=float, nargs=2, metavar=("LO", "HI"),
                        help="gaps between reference peaks drawn uniformly from LO to HI keV")
    parser.add_argument("--exe", type=pathlib.Path, help="the pktally program to time (default: BUILD/pktally)")
    args = parser.parse_args(argv)
    if args.step is not None and args.gaps is not None:
        parser.error("--step and --gaps exclude each other")

    build = args.build_dir
    if build is None and args.exe is None:
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "pktally"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        build = ROOT / "build" / "release"
    exe = args.exe if args.exe is not None else build / "pktally"
    if not os.access(TIME, os.X_OK):
        raise SystemExit("%s (GNU time) is needed for the peak memory" % TIME)

    print("| N per list | seconds | µs per peak | peak RSS MB | bytes per peak read (RSS/2N) | RSS/N bytes |")
    print("|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        ref = pathlib.Path(tmp) / "ref.txt"
        meas = pathlib.Path(tmp) / "meas.txt"
        for n in args.sizes:
            if args.gaps is not None:
                write_gap_lists(n, args.gaps[0], args.gaps[1], args.seed, ref, meas)
            else:
                spread = [] if args.step is None else ["--high", str(20.0 + args.step * n)]
                subprocess.run([sys.executable, str(ROOT / "tools" / "genpeaks.py"), str(n), "--seed",
                                str(args.seed), "--ref", str(ref), "--meas", str(meas)] + spread, check=True)
            results = [run_once(exe, ref, meas, tmp) for _ in range(args.runs)]
            seconds = min(r[0] for r in results)
            rss = max(r[1] for r in results)
            print("| %d | %.3f | %.2f | %.1f | %.0f | %.0f |" % (n, seconds, seconds * 1e6 / n, rss / 2**20,
                                                               rss / (2 * n), rss / n), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
