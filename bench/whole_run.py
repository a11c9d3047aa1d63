#!/usr/bin/env python3
"""Times whole pktally runs on generated peak lists and prints a markdown table.

For each N (default 10^3, 10^4, 10^5 and 10^6) tools/genpeaks.py writes a
reference and a measured list of N peaks each; the release build of pktally
compares them, with the report going to /dev/null. The table gives the best
wall-clock time of --runs runs, the time per peak (per peak of one list), the
peak resident set size of the run, and that memory per peak read (2N peaks)
and per peak of one list (N).

    bench/whole_run.py [--runs 3] [--seed 1] [--step KEV] [--build-dir DIR] [N ...]

Without --build-dir the release preset is configured and built first.
Standard library only, and GNU time for the peak memory.
"""

import argparse
import os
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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sizes", nargs="*", type=int, default=[1000, 10000, 100000, 1000000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build-dir", type=pathlib.Path)
    parser.add_argument("--step", type=float,
                        help="keV a peak at every size (default: genpeaks.py's, 20-3000 keV or 0.1 keV a peak)")
    args = parser.parse_args(argv)

    build = args.build_dir
    if build is None:
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "pktally"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        build = ROOT / "build" / "release"
    exe = build / "pktally"
    if not os.access(TIME, os.X_OK):
        raise SystemExit("%s (GNU time) is needed for the peak memory" % TIME)

    print("| N per list | seconds | µs per peak | peak RSS MB | bytes per peak read (RSS/2N) | RSS/N bytes |")
    print("|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        ref = pathlib.Path(tmp) / "ref.txt"
        meas = pathlib.Path(tmp) / "meas.txt"
        for n in args.sizes:
            spread = [] if args.step is None else ["--high", str(20.0 + args.step * n)]
            subprocess.run([sys.executable, str(ROOT / "tools" / "genpeaks.py"), str(n), "--seed", str(args.seed),
                            "--ref", str(ref), "--meas", str(meas)] + spread, check=True)
            results = [run_once(exe, ref, meas, tmp) for _ in range(args.runs)]
            seconds = min(r[0] for r in results)
            rss = max(r[1] for r in results)
            print("| %d | %.3f | %.2f | %.1f | %.0f | %.0f |" % (n, seconds, seconds * 1e6 / n, rss / 2**20,
                                                               rss / (2 * n), rss / n), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
