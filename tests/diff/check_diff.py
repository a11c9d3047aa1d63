#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the outputs of `pktally-report diff` as their readers see them: the
JSON against docs/pktally-report-diff.schema.json (python3-jsonschema), the
Markdown rendered by python3-markdown with its tables extension (what a
pull-request comment shows), on a planted regression of the shipped example.

    check_diff.py PKTALLY_REPORT SOURCE_DIR

Exits 0 when all hold, 1 with the reasons, 77 when a module is missing.
"""

import copy
import json
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    import jsonschema
    import markdown
except ImportError as missing:  # CI installs python3-jsonschema and python3-markdown
    print(f"{missing.name} is not installed: skipped")
    sys.exit(77)


def regressed(calib_pks):
    """The shipped measured list with one area raised and one peak removed."""
    out = []
    for line in calib_pks.splitlines(keepends=True):
        if line.startswith("   276.397"):
            continue
        if line.startswith("   344.277"):
            line = "   344.277   0.012    19433   146.0\n"
        out.append(line)
    return "".join(out)


def main():
    exe, source = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    failures = []
    schema = json.loads((source / "docs" / "pktally-report-diff.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "new.pks").write_text(regressed((source / "examples" / "calib.pks").read_text()))
        ref = str(source / "examples" / "calib.ref")
        for name, meas in (("old.json", str(source / "examples" / "calib.pks")), ("new.json", str(tmp / "new.pks"))):
            subprocess.run([str(exe), "--format", "json", "-o", str(tmp / name), ref, meas], check=True)

        def diff(fmt):
            run = subprocess.run([str(exe), "diff", "--format", fmt, str(tmp / "old.json"), str(tmp / "new.json")],
                                 capture_output=True, text=True)
            if run.returncode != 3:
                failures.append(f"{fmt}: exit status {run.returncode}, not 3: {run.stderr}")
            return run.stdout

        document = json.loads(diff("json"))
        for error in validator.iter_errors(document):
            failures.append(f"json: {'/'.join(map(str, error.absolute_path))}: {error.message}")
        planted = copy.deepcopy(document)
        planted["spectra"][0]["peaks"][0]["change"] = "got_better"
        if validator.is_valid(planted):
            failures.append("the schema accepts an unknown kind of change")

        # Two suites: their diff has the pooled chi-squares as well.
        (tmp / "manifest.csv").write_text(f"label,reference,measured\nsame,{ref},{source / 'examples' / 'calib.pks'}\n"
                                          f"changing,{ref},{tmp / 'changing.pks'}\n")
        for run, meas in (("old", source / "examples" / "calib.pks"), ("new", tmp / "new.pks")):
            (tmp / "changing.pks").write_text(meas.read_text())
            subprocess.run([str(exe), "--suite", str(tmp / "manifest.csv"), "--format", "json", "-o", str(tmp / run)],
                           check=True)
        run = subprocess.run([str(exe), "diff", "--format", "json", str(tmp / "old"), str(tmp / "new")],
                             capture_output=True, text=True)
        suite = json.loads(run.stdout)
        if run.returncode != 3 or suite["pooled"] is None:
            failures.append(f"suites: exit status {run.returncode}, pooled {suite['pooled']}")
        for error in validator.iter_errors(suite):
            failures.append(f"suite json: {'/'.join(map(str, error.absolute_path))}: {error.message}")

        html = markdown.markdown(diff("markdown"), extensions=["tables"])
        root = ET.fromstring(f"<body>{html}</body>")
        tables = root.findall(".//table")
        if len(tables) != 2:
            failures.append(f"markdown: {len(tables)} tables rendered, expected 2 (changes and chi-squares)")
        else:
            changes = [[("".join(td.itertext())) for td in tr] for tr in tables[0].iter("tr")]
            if changes[0] != ["change", "energy (keV)", "reference", "OLD", "NEW"]:
                failures.append(f"markdown: header of the changes {changes[0]}")
            if ["newly missed", "276.3989", "line 11", "match (high_peak)", "miss"] not in changes:
                failures.append(f"markdown: no row of the new miss in {changes}")
            chis = [[("".join(td.itertext())) for td in tr] for tr in tables[1].iter("tr")]
            if len(chis) != 14:  # the header and 13 chi-squares
                failures.append(f"markdown: {len(chis)} lines in the chi-square table")
            elif chis[1][0] != "high_peaks" or chis[1][4] != "newly out of band" or "[0.7915, 1.836]" not in chis[1][3]:
                failures.append(f"markdown: the first chi-square reads {chis[1]}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
