#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times pktally-report --suite on one thread and on all cores.

tools/genpeaks.py writes --pairs pairs of reference and measured lists of
--peaks peaks each (seeds 1, 2, ...) and a manifest naming them; the release
build of pktally-report runs the suite with -j 1 and with -j CORES (best of
--runs each), and the reports of the two runs are compared byte for byte.
Prints the wall-clock and processor times (user and system, of the best
run), the speed-up and the speed-up per thread, and the load average before
the runs, since other work on the machine takes cores away: processor time
that stays the same while the wall-clock time does not fall is cores that
were busy elsewhere, not work the threads added.

    bench/suite_bench.py [--pairs 1000] [--peaks 200] [--runs 3] [--jobs N] [--format text] [--build-dir DIR]

Without --build-dir the release preset is configured and built first. The
lists and reports go to a temporary folder under /dev/shm when it exists (a
RAM file system, so that the disk and other users of it stay out of the
figures), else under the system's temporary folder; --scratch names another.
Standard library only.
"""

import argparse
import filecmp
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import genpeaks  # noqa: E402


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_suite(exe, manifest, out, jobs, fmt):
    """Wall seconds and processor seconds (user and system) of one run."""
    if out.exists():
        shutil.rmtree(out)
    cpu = children_cpu()
    start = time.perf_counter()
    done = subprocess.run([str(exe), "--suite", str(manifest), "-o", str(out), "-j", str(jobs), "--format", fmt],
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode not in (0, 3):
        raise SystemExit("pktally-report exited with %d: %s" % (done.returncode, done.stderr.decode(errors="replace")))
    return seconds, children_cpu() - cpu


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", type=int, default=1000)
    parser.add_argument("--peaks", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--format", default="text")
    parser.add_argument("--build-dir", type=pathlib.Path)
    parser.add_argument("--scratch", type=pathlib.Path,
                        default=pathlib.Path("/dev/shm") if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args(argv)

    build = args.build_dir
    if build is None:
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "pktally-report"], cwd=ROOT,
                       check=True, stdout=subprocess.DEVNULL)
        build = ROOT / "build" / "release"
    exe = build / "pktally-report"

    with tempfile.TemporaryDirectory(prefix="pktally-suite-bench-", dir=args.scratch) as scratch:
        scratch = pathlib.Path(scratch)
        rows = ["label,reference,measured,factor"]
        for i in range(1, args.pairs + 1):
            ref = scratch / ("s%04d.ref" % i)
            meas = scratch / ("s%04d.pks" % i)
            genpeaks.main(["--seed", str(i), "--ref", str(ref), "--meas", str(meas), str(args.peaks)])
            rows.append("s%04d,%s,%s," % (i, ref.name, meas.name))
        manifest = scratch / "manifest.csv"
        manifest.write_text("\n".join(rows) + "\n")

        load = os.getloadavg()
        one, one_cpu = min(run_suite(exe, manifest, scratch / "j1", 1, args.format) for _ in range(args.runs))
        many, many_cpu = min(run_suite(exe, manifest, scratch / "jN", args.jobs, args.format) for _ in range(args.runs))
        match, mismatch, errors = filecmp.cmpfiles(scratch / "j1", scratch / "jN", os.listdir(scratch / "j1"),
                                                   shallow=False)
        if mismatch or errors or len(os.listdir(scratch / "jN")) != len(match):
            raise SystemExit("the reports differ between -j 1 and -j %d: %s" % (args.jobs, mismatch + errors))

    speedup = one / many
    print("suite of %d pairs of %d-peak lists, --format %s, best of %d runs, files under %s" %
          (args.pairs, args.peaks, args.format, args.runs, args.scratch or tempfile.gettempdir()))
    print("load average before the runs: %.2f %.2f %.2f on %d cores" % (load + (os.cpu_count(),)))
    print("| threads | seconds | processor seconds | speed-up | per thread |")
    print("|--------:|--------:|------------------:|---------:|-----------:|")
    print("| 1 | %.3f | %.3f | 1.00 | 1.00 |" % (one, one_cpu))
    print("| %d | %.3f | %.3f | %.2f | %.2f |" % (args.jobs, many, many_cpu, speedup, speedup / args.jobs))
    print("%d files the same for both" % len(match))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
