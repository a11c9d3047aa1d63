#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Validates pktally-report's JSON of every golden case and of the shipped
example against docs/pktally-report.schema.json (JSON Schema draft 2020-12).

    check_json_schema.py PKTALLY_REPORT SOURCE_DIR

Exits 0 when every document is valid, 1 with the reasons otherwise. The
validator is first shown a document with a planted fault, so that a schema
that accepts anything fails the check.
"""

import copy
import json
import pathlib
import re
import subprocess
import sys

try:
    import jsonschema
except ImportError:  # CI installs python3-jsonschema; elsewhere the check is skipped
    print("python3-jsonschema is not installed: skipped")
    sys.exit(77)


def factor_as_read(text):
    """pktally reads the longest leading decimal number of its factor argument
    ("2,5" is 2); pktally-report takes only a whole number, so the golden
    cases are given the value pktally read."""
    match = re.match(r"\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)", text)
    return match.group(1) if match else "0"


def cases(source):
    golden = source / "tests" / "golden"
    for case in sorted(p for p in golden.iterdir() if p.is_dir()):
        args = ["ref.txt", "meas.txt"]
        if (case / "factor").exists():
            args += ["--factor", factor_as_read((case / "factor").read_text())]
        yield case.name, case, args
    yield "shipped example", source / "examples", ["calib.ref", "calib.pks"]
    # The hand-made files of each dialect, whose head says how each was read.
    formats = source / "tests" / "formats"
    for measured in ["peak_report.txt", "value_uncertainty.txt", "pandas_export.csv", "inch_mark.tsv",
                     "hash_heading.txt", "two_header_export.csv"]:
        yield f"dialect {measured}", formats, ["titled_sheet.csv", measured]
    yield "dialect hdtv_fit.xml", formats, ["hdtv_fit.xml", "pandas_export.csv"]


def main():
    exe, source = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    schema = json.loads((source / "docs" / "pktally-report.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []
    first = None
    for name, folder, args in cases(source):
        run = subprocess.run([str(exe), "--format", "json", *args], cwd=folder, capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"{name}: exit status {run.returncode}: {run.stderr}")
            continue
        document = json.loads(run.stdout)
        first = first or document
        if name.startswith("dialect") and "read_as" not in document["measured"] and \
                document["measured"].get("format") != "plain":
            failures.append(f"{name}: the head does not say how the measured list was read")
        for error in validator.iter_errors(document):
            failures.append(f"{name}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    if first is not None:
        planted = copy.deepcopy(first)
        if planted["rows"]:
            planted["rows"][0]["role"] = "guess"
        del planted["summary"]
        if validator.is_valid(planted):
            failures.append("the schema accepts a document without a summary")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
