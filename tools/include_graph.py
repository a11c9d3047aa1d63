#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The include graph of src/ between rooms, its back edges and its cycles.

A room is a subdirectory of src/ or, for the files directly in src/, the
file's own name without its extension. Every room has a layer; data flow
from low layers to high ones, and a file may include only rooms of its own
layer or below:

  base      constants, version, build stamp, messages, clean text, interrupt
  files     peaks/, formats/          the files and the lists they become
  match     match/                    reconciliation and pairing
  result    result/                   rows, summary, statistics, coverage
  printers  render/                  text, JSON, CSV, pictures
  outputs   output_file               atomic output files
  job       job, judging, compare     one comparison from files to a printer
  runs      suite/, diff/             many comparisons, two runs compared
  programs  the command lines and entry points

A file-level cycle is a set of modules (a header with its source, under one
stem) that include each other, directly or through others.

  tools/include_graph.py          # prints the graph, the back edges, the cycles
  tools/include_graph.py --check  # the same, and exits 1 on a back edge or cycle
"""

import argparse
import pathlib
import re
import sys

LAYERS = ["base", "files", "match", "result", "printers", "outputs", "job", "runs", "programs"]

ROOM_LAYER = {
    "constants": "base",
    "version": "base",
    "build_stamp": "base",
    "diagnostics": "base",
    "status": "base",
    "clean_text": "base",
    "interrupt": "base",
    "exit_status": "base",
    "peaks": "files",
    "formats": "files",
    "match": "match",
    "result": "result",
    "render": "printers",
    "output_file": "outputs",
    "suite": "runs",
    "diff": "runs",
    "judging": "job",
    "job": "job",
    "compare": "job",
    "read_pair": "job",
    "cli": "programs",
    "report_cli": "programs",
    "diff_cli": "programs",
    "report_options": "programs",
    "main": "programs",
    "report_main": "programs",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(rel):
    """The room of a path relative to src/."""
    parts = pathlib.PurePosixPath(rel).parts
    return parts[0] if len(parts) > 1 else pathlib.PurePosixPath(rel).stem


def module_of(rel):
    return str(pathlib.PurePosixPath(rel).with_suffix(""))


def read_includes(src):
    """(file, included file) for every quoted include that names a file of src/."""
    edges = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    known = {p.relative_to(src).as_posix() for p in files}
    for path in files:
        rel = path.relative_to(src).as_posix()
        for line in path.read_text(encoding="utf-8").splitlines():
            m = INCLUDE.match(line)
            if m and m.group(1) in known:
                edges.append((rel, m.group(1)))
    return edges


def strongly_connected(nodes, succ):
    """Tarjan's components with more than one node, each sorted."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        # Iterative, so that a deep graph cannot overflow Python's stack.
        work = [(v, iter(sorted(succ.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(succ.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1:
                    out.append(sorted(comp))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return sorted(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="exit 1 on a back edge or a cycle")
    parser.add_argument("--src", default=str(pathlib.Path(__file__).resolve().parent.parent / "src"))
    args = parser.parse_args()
    src = pathlib.Path(args.src)

    edges = read_includes(src)
    problems = 0

    unknown = sorted({room_of(f) for f, _ in edges} | {room_of(t) for _, t in edges} - set(ROOM_LAYER))
    unknown = [r for r in unknown if r not in ROOM_LAYER]
    for r in unknown:
        print(f"room without a layer: {r} (add it to ROOM_LAYER in {pathlib.Path(__file__).name})")
        problems += 1

    rooms = {}
    for f, t in edges:
        a, b = room_of(f), room_of(t)
        if a != b:
            rooms.setdefault((a, b), []).append((f, t))

    print("rooms (layer: room -> rooms it includes):")
    by_room = {}
    for (a, b) in rooms:
        by_room.setdefault(a, set()).add(b)
    for a in sorted(by_room, key=lambda r: (LAYERS.index(ROOM_LAYER.get(r, "programs")), r)):
        print(f"  {ROOM_LAYER.get(a, '?')}: {a} -> {', '.join(sorted(by_room[a]))}")

    print("back edges (a room including one of a higher layer):")
    back = 0
    for (a, b), files in sorted(rooms.items()):
        if a in ROOM_LAYER and b in ROOM_LAYER and LAYERS.index(ROOM_LAYER[a]) < LAYERS.index(ROOM_LAYER[b]):
            for f, t in files:
                print(f"  {a} ({ROOM_LAYER[a]}) -> {b} ({ROOM_LAYER[b]}): {f} includes {t}")
                back += 1
    if back == 0:
        print("  none")
    problems += back

    # Two rooms that include each other are one concept split in two: move
    # the files so that each room leans on the other one way only.
    print("room cycles:")
    room_succ = {}
    for (a, b) in rooms:
        room_succ.setdefault(a, set()).add(b)
    room_cycles = strongly_connected(set(room_succ) | {b for s in room_succ.values() for b in s}, room_succ)
    for c in room_cycles:
        print("  " + " <-> ".join(c))
    if not room_cycles:
        print("  none")
    problems += len(room_cycles)

    print("file cycles (a header and its source taken as one module):")
    succ = {}
    for f, t in edges:
        a, b = module_of(f), module_of(t)
        if a != b:
            succ.setdefault(a, set()).add(b)
    cycles = strongly_connected(set(succ) | {b for s in succ.values() for b in s}, succ)
    for c in cycles:
        print("  " + " <-> ".join(c))
    if not cycles:
        print("  none")
    problems += len(cycles)

    if args.check and problems:
        print(f"include graph: {problems} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
