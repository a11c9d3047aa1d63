#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPU time per peak of a large comparison against a small one.

    bench/cpu_per_peak.py [--rounds 4] [--build-dir build/release]
                          [--kinds dense,wide] [--small 10000] [--large 4000000]

For each kind of list (the lists of bench/side_by_side.py) it writes a small
and a large pair, then runs `pktally`, `pktally-report --format csv` and
`--format json` on them in rounds: each round runs the large pair once on
two cores and, all the time it takes, the small pair over and over on two
other cores (taskset), so that both sizes see the same machine at the same
moments. The CPU time is `perf stat`'s task-clock (every thread, in
milliseconds), since GNU time counts in steps of 10 ms and a run of 10^4
peaks takes some 12 to 40 ms. It prints each round's ratio of CPU time per
peak, the large run's over the mean of the small ones, and their median.

Small runs taken before or after the large one, instead of beside it, can
see the machine at another speed: a virtual machine whose cores switch
between two speeds every few seconds moves such a ratio by a third.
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


def perf_stat(cmd, cores):
    return ["taskset", "-c", cores, "perf", "stat", "-x,", "-e", "task-clock"] + cmd


def parse_task_clock(stderr):
    for line in reversed(stderr.splitlines()):
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("task-clock"):
            return float(fields[0])
    raise RuntimeError("no task-clock from perf stat:\n" + stderr)


def task_clock_ms(cmd, cores):
    """The task-clock of one run, in milliseconds."""
    done = subprocess.run(perf_stat(cmd, cores), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return parse_task_clock(done.stderr)


def beside(cmd, large_pair, small_pair):
    """The large run's task-clock, and those of the small runs made while it ran."""
    large = subprocess.Popen(perf_stat(cmd + large_pair, "2,3"), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    smalls = []
    while large.poll() is None:
        smalls.append(task_clock_ms(cmd + small_pair, "6,7"))
    stderr = large.stderr.read()
    if large.returncode != 0:
        raise RuntimeError("the large run failed:\n" + stderr)
    if not smalls:  # a large run shorter than one small run
        smalls.append(task_clock_ms(cmd + small_pair, "6,7"))
    return parse_task_clock(stderr), smalls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=4)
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
                    large, smalls = beside(cmd, pairs[args.large], pairs[args.small])
                    small = statistics.mean(smalls)
                    ratios.append((large / args.large) / (small / args.small))
                    print(f"{kind:5} {name:30} {1000 * small / args.small:6.2f} us {1000 * large / args.large:6.2f} us"
                          f" {ratios[-1]:5.2f}", flush=True)
                print(f"{kind:5} {name:30} median ratio {statistics.median(ratios):.2f}", flush=True)


if __name__ == "__main__":
    main()
