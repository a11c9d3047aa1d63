#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the peer script, pktally and pktally-report side by side and prints the ratios.

    bench/side_by_side.py [--runs 3] [--build-dir build/release] [--kinds dense,wide] [N ...]

For each N (default 10^4, 10^5, 10^6 and 4 * 10^6 peaks a list) and kind it
writes a reference and a measured list: "dense" from tools/genpeaks.py
(20-3000 keV, 0.1 keV a peak for big N), "wide" with gaps of 1.5 to 4.5 keV
(bench/whole_run.py, reaching 3 * 10^6 keV at 10^6 peaks); beyond 10^6
peaks the dense lists have gaps of 0.05 to 0.15 keV. Each round runs,
in turn, bench/peer_pandas.py (Debian's /usr/bin/python3), pktally, and
pktally-report with --format csv and --format json, output to /dev/null.
The table gives the best wall time of the rounds, each program's ratio to
the peer script, the CPU time (user + system) per peak of one list, and the
peak resident set size per peak of one list (GNU time's %M).
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import whole_run  # noqa: E402  (the wide lists)

PYTHON = "/usr/bin/python3"
TIME = "/usr/bin/time"


def run(cmd):
    """Wall seconds, CPU seconds and peak RSS in bytes of one run."""
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        done = subprocess.run([TIME, "-f", "%M %U %S", "-o", report.name] + cmd, stdout=sink, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if done.returncode not in (0, 3):
            raise SystemExit("%s exited with %d: %s" % (cmd[0], done.returncode, done.stderr.decode(errors="replace")))
        kib, user, system = report.read().split()[-3:]
    return wall, float(user) + float(system), int(kib) * 1024


def write_lists(kind, n, ref, meas):
    if kind == "dense" and n > 1_000_000:
        # genpeaks keeps 3 single-precision steps between neighbours, more than
        # 0.1 keV a peak allows beyond 10^6 peaks: gaps of 0.05-0.15 keV instead.
        whole_run.write_gap_lists(n, 0.05, 0.15, 1, ref, meas)
    elif kind == "dense":
        subprocess.run([PYTHON, str(ROOT / "tools" / "genpeaks.py"), str(n), "--seed", "1", "--ref", ref, "--meas",
                        meas], check=True, stdout=subprocess.DEVNULL)
    else:
        whole_run.write_gap_lists(n, 1.5, 4.5, 1, ref, meas)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("n", nargs="*", type=int, default=[10_000, 100_000, 1_000_000, 4_000_000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "release"))
    parser.add_argument("--kinds", default="dense,wide")
    args = parser.parse_args()
    build = pathlib.Path(args.build_dir)
    programs = [
        ("peer", [PYTHON, str(HERE / "peer_pandas.py")]),
        ("pktally", [str(build / "pktally")]),
        ("csv", [str(build / "pktally-report"), "--format", "csv"]),
        ("json", [str(build / "pktally-report"), "--format", "json"]),
    ]
    print("| kind | N | program | best s | ratio to peer | CPU us/peak | RSS B/peak |")
    print("|---|---:|---|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as scratch:
        for kind in args.kinds.split(","):
            for n in args.n:
                ref = os.path.join(scratch, "ref.txt")
                meas = os.path.join(scratch, "meas.txt")
                write_lists(kind, n, ref, meas)
                best = {}
                for _ in range(args.runs):
                    for name, cmd in programs:  # interleaved, so that load hits every program alike
                        wall, cpu, rss = run(cmd + [ref, meas])
                        old = best.get(name)
                        if old is None or wall < old[0]:
                            best[name] = (wall, cpu, rss)
                peer = best["peer"][0]
                for name, _ in programs:
                    wall, cpu, rss = best[name]
                    print("| %s | %d | %s | %.3f | %.2f | %.2f | %.0f |" % (kind, n, name, wall, wall / peer, cpu / n * 1e6,
                                                                           rss / n))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
