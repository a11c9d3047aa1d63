#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPU time per peak of a large comparison against a small one.

    bench/cpu_per_peak.py [--rounds 3] [--small-runs 11] [--build-dir build/release]
                          [--kinds dense,wide] [--small 10000] [--large 4000000]

For each kind of list (the lists of bench/side_by_side.py) it writes a small
and a large pair, then runs `pktally`, `pktally-report --format csv` and
`--format json` on them in rounds: each round takes the median of
--small-runs runs of the small pair and one run of the large pair, so that
both sizes see the same machine. The CPU time is `perf stat`'s task-clock
(every thread, in milliseconds), since GNU time counts in steps of 10 ms and a
run of 10^4 peaks takes some 20 to 40 ms. It prints each round's ratio of
CPU time per peak, large over small, and their median.

A shared machine moves the large runs most (they wait on memory), so the
figures to quote come from a quiet one.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import side_by_side  # noqa: E402  (the lists)

PROGRAMS = [("pktally", []), ("pktally-report", ["--format", "csv"]), ("pktally-report", ["--format", "json"])]


def task_clock_ms(cmd):
    """The task-clock of one run, in milliseconds."""
    with open(os.devnull, "wb") as sink:
        done = subprocess.run(["perf", "stat", "-x,", "-e", "task-clock"] + cmd, stdout=sink,
                              stderr=subprocess.PIPE, text=True)
    for line in reversed(done.stderr.splitlines()):
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("task-clock"):
            return float(fields[0])
    raise RuntimeError("no task-clock from perf stat:\n" + done.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--small-runs", type=int, default=11)
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "release"))
    parser.add_argument("--kinds", default="dense,wide")
    parser.add_argument("--small", type=int, default=10_000)
    parser.add_argument("--large", type=int, default=4_000_000)
    args = parser.parse_args()
    build = pathlib.Path(args.build_dir)
    with tempfile.TemporaryDirectory() as tmp:
        for kind in args.kinds.split(","):
            pairs = {}
            for n in (args.small, args.large):
                ref, meas = os.path.join(tmp, f"{kind}{n}.ref"), os.path.join(tmp, f"{kind}{n}.meas")
                side_by_side.write_lists(kind, n, ref, meas)
                pairs[n] = [ref, meas]
            for exe, options in PROGRAMS:
                name = " ".join([exe] + options)
                ratios = []
                for _ in range(args.rounds):
                    cmd = [str(build / exe)] + options
                    small = statistics.median(task_clock_ms(cmd + pairs[args.small]) for _ in range(args.small_runs))
                    large = task_clock_ms(cmd + pairs[args.large])
                    ratios.append((large / args.large) / (small / args.small))
                    print(f"{kind:5} {name:30} {1000 * small / args.small:6.2f} us {1000 * large / args.large:6.2f} us"
                          f" {ratios[-1]:5.2f}", flush=True)
                print(f"{kind:5} {name:30} median ratio {statistics.median(ratios):.2f}", flush=True)


if __name__ == "__main__":
    main()
