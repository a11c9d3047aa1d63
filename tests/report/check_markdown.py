#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""pktally-report's Markdown as a reader of a pull request sees it: rendered
by python3-markdown with its tables extension, every table must be whole and
say what the JSON and the CSV of the same comparison say.

    check_markdown.py PKTALLY_REPORT SOURCE_DIR

The lists are the shipped example, copied under names that hold the
characters Markdown reads as markup (a cell's end among them), and once
with a raised area so that a chi-square falls out of its band. Exits 0 when
everything agrees, 1 with the differences otherwise, 77 without the module.
"""

import csv
import io
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    import markdown
except ImportError as missing:  # CI installs python3-markdown
    print(f"{missing.name} is not installed: skipped")
    sys.exit(77)


def cells(table):
    return [["".join(td.itertext()).strip() for td in tr] for tr in table.iter("tr")]


def same_number(text, value):
    if value is None:
        return text == "\u2014"
    return float(text) == float(value)


def check(exe, ref, meas, failures, label):
    def run(fmt):
        done = subprocess.run([str(exe), "--format", fmt, str(ref), str(meas)], capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"{label}: {fmt}: exit status {done.returncode}: {done.stderr}")
        return done.stdout

    document = json.loads(run("json"))
    rows = list(csv.DictReader(io.StringIO(run("csv"), newline="")))
    html = markdown.markdown(run("markdown"), extensions=["tables"])
    tables = ET.fromstring(f"<body>{html}</body>").findall(".//table")
    worst = document["worst_rows"]
    expected_tables = 4 if worst else 3
    if len(tables) != expected_tables:
        failures.append(f"{label}: {len(tables)} tables rendered, expected {expected_tables} "
                        "(facts, summary, worst rows when any, rows)")
        return
    if worst:
        listed = cells(tables[2])[1:]
        if [int(line[0]) for line in listed] != [w["row"] for w in worst]:
            failures.append(f"{label}: worst rows {[line[0] for line in listed]}, JSON {[w['row'] for w in worst]}")
        for line, w in zip(listed, worst):
            if not same_number(line[1], w["E"]):
                failures.append(f"{label}: worst row {w['row']} at {line[1]} keV, JSON {w['E']}")
            if ("energy_z_substitute" in w["reasons"]) != (line[4] == "not measured"):
                failures.append(f"{label}: worst row {w['row']}: energy z {line[4]!r}, reasons {w['reasons']}")
        del tables[2]
    elif "no misses and no false hits" not in root_text(html):
        failures.append(f"{label}: no worst rows and no word of it")
    facts = dict((line[0], line[1]) for line in cells(tables[0])[1:])
    for key, side in (("Reference", "reference"), ("Measured", "measured")):
        if facts.get(key) != document[side]["file"]:
            failures.append(f"{label}: the {side} file reads {facts.get(key)!r}, not {document[side]['file']!r}")
    summary = cells(tables[1])
    groups = document["summary"]["groups"]
    if len(summary) != len(groups) + 1:
        failures.append(f"{label}: {len(summary) - 1} summary lines for {len(groups)} groups")
    for line, group in zip(summary[1:], groups):
        if len(line) != 7 or line[0] != group["title"] or int(line[1]) != group["count"]:
            failures.append(f"{label}: summary line {line} for {group['group']}")
            continue
        for value_cell, mark_cell, chi in ((2, 3, group["chisqr"]), (4, 5, group["chisqr_ref"])):
            if chi is None:
                continue
            if not same_number(line[value_cell], chi["value"]):
                failures.append(f"{label}: {group['group']}: chi-square {line[value_cell]}, not {chi['value']}")
            if line[mark_cell] != ("in band" if chi["in_band"] else "out of band"):
                failures.append(f"{label}: {group['group']}: marked {line[mark_cell]!r}, in band {chi['in_band']}")
    out = sum(1 for g in groups for c in (g["chisqr"], g["chisqr_ref"]) if c is not None and not c["in_band"])
    verdict = root_text(html).split("\n")
    if out == 0 and "Every reduced chi-square lies inside its acceptance band." not in verdict:
        failures.append(f"{label}: no verdict of every chi-square in band")
    if out > 0 and not any(line.startswith(f"{out} reduced chi-square") for line in verdict):
        failures.append(f"{label}: no verdict of {out} chi-squares out of band")
    table = cells(tables[2])
    if len(table) != len(rows) + 1:
        failures.append(f"{label}: {len(table) - 1} rows in Markdown, {len(rows)} in CSV")
        return
    for line, row in zip(table[1:], rows):
        expect = [row["row"], row["role"].replace("_", " "), row["marker"], "yes" if row["matched"] == "1" else "no",
                  row["ref_E"], row["ref_dE"], row["ref_A"], row["ref_dA"], row["ref_use"]]
        got = line[:9]
        measured = [row["meas_E"], row["meas_dE"], row["meas_A"], row["meas_dA"], row["meas_line"] or "placeholder"]
        group = [row["group"].replace("_", " "), row["excluded"].replace("_", " ")]
        if got != expect or line[10:15] != measured or line[19:] != group:
            failures.append(f"{label}: row {line} against CSV {row}")


def root_text(html):
    return "\n".join("".join(p.itertext()) for p in ET.fromstring(f"<body>{html}</body>").iter("p"))


def main():
    exe, source = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        ref = tmp / "calib|run*1_[a]<b>&c.ref"
        meas = tmp / "calib`x`~y!.pks"
        shutil.copy(source / "examples" / "calib.ref", ref)
        shutil.copy(source / "examples" / "calib.pks", meas)
        check(exe, ref, meas, failures, "in band")
        raised = tmp / "raised.pks"
        lines = meas.read_text().splitlines(keepends=True)
        raised.write_text("".join(line.replace(" 17433 ", " 97433 ") if line.startswith("   344.2") else line
                                  for line in lines))
        check(exe, ref, raised, failures, "out of band")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
