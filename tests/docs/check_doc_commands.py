#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the commands that README.md and docs/*.md show, where they can run
as shown: pktally, pktally-report and tools/genpeaks.py lines in code blocks
and code spans that name files, whose input files exist in a copy of examples/ (at the top
and as examples/). Commands with placeholders (REFERENCE, MANIFEST) or files
of the reader's own (truth.txt) are skipped.

    check_doc_commands.py PKTALLY PKTALLY_REPORT SOURCE_DIR

Exits 0 when every command that runs exits 0 (3 with --check), 1 otherwise.
"""

import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ("pktally-report", "pktally", "tools/genpeaks.py", "python3 tools/genpeaks.py")
# Options whose value is a file the command writes.
WRITES = {"-o", "--output", "--ref", "--meas"}


def commands(text):
    """Command lines in fenced blocks, indented blocks and code spans."""
    found = []
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            found.append(line.strip())
        found.extend(re.findall(r"`([^`]+)`", line) if not fenced else [])
    return [c for c in found if c.startswith(tuple(p + " " for p in PROGRAMS))]


def argv(command, exes, source):
    """The argument vector to run, or None when the command cannot run as shown."""
    command = re.split(r"\s#\s|\s\|\|\s|\s\|\s", command)[0]
    try:
        words = shlex.split(command)
    except ValueError:
        return None
    if words[0] == "python3":
        words = words[1:]
    if any(w.isupper() or w.startswith("[") for w in words[1:]):
        return None  # a synopsis with placeholders
    program = words[0]
    if program != "tools/genpeaks.py" and not any(re.search(r"\.(ref|pks|txt|csv)$", w) for w in words[1:]):
        return None  # an option named in the text, not a run
    if program == "tools/genpeaks.py":
        return [sys.executable, str(source / program)] + words[1:]
    return [exes[program]] + words[1:]


def inputs_exist(words, cwd):
    inputs = []
    skip = False
    for w in words[1:]:
        if skip:
            skip = False
            continue
        if w in WRITES:
            skip = True
            continue
        if re.search(r"\.(ref|pks|txt|csv)$", w):
            inputs.append(w)
    return all((cwd / w).exists() for w in inputs)


def main():
    exes = {"pktally": str(pathlib.Path(sys.argv[1]).resolve()),
            "pktally-report": str(pathlib.Path(sys.argv[2]).resolve())}
    source = pathlib.Path(sys.argv[3]).resolve()
    docs = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    failures = []
    ran = []
    for doc in docs:
        for command in commands(doc.read_text()):
            words = argv(command, exes, source)
            if words is None:
                continue
            with tempfile.TemporaryDirectory() as tmp:
                cwd = pathlib.Path(tmp)
                shutil.copytree(source / "examples", cwd / "examples")
                for f in (source / "examples").iterdir():
                    if f.is_file():
                        shutil.copy(f, cwd / f.name)
                if not inputs_exist(words, cwd):
                    continue
                run = subprocess.run(words, cwd=cwd, capture_output=True, text=True)
                ok = run.returncode == 0 or (run.returncode == 3 and "--check" in words)
                ran.append(f"{doc.name}: {command}")
                if not ok:
                    failures.append(f"{doc.name}: '{command}': exit status {run.returncode}\n{run.stderr}")
    for r in ran:
        print("ran", r)
    if len(ran) < 5:
        failures.append(f"only {len(ran)} commands of the docs ran; the finder has lost them")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
