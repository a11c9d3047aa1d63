#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Validates pktally-report's JSON of every golden case and of the shipped
example against docs/pktally-report.schema.json, and the index.json of the
shipped suite (with a failed row added) against docs/suite-index.schema.json
(JSON Schema draft 2020-12).

    check_json_schema.py PKTALLY_REPORT SOURCE_DIR

Exits 0 when every document is valid, 1 with the reasons otherwise. The
validator is first shown a document with a planted fault, so that a schema
that accepts anything fails the check.
"""

import copy
import json
import pathlib
import re
import shutil
import struct
import hashlib
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:  # CI installs python3-jsonschema; elsewhere the check is skipped
    print("python3-jsonschema is not installed: skipped")
    sys.exit(77)


def factor_as_read(text):
    """pktally reads the longest leading decimal number of its factor argument
    ("2,5" is 2); pktally-report takes a number and nothing else, so the
    golden cases are given the value pktally read."""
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


def check_file_names(exe, source, validator):
    """A name that is not UTF-8 keeps its exact bytes in file_bytes; a UTF-8
    name has none. Returns the failures."""
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, exact in ((b"caf\xe9 run.ref", True), ("café run.ref".encode(), False)):
            path = pathlib.Path(tmp).joinpath(name.decode("utf-8", "surrogateescape"))
            shutil.copy(source / "examples" / "calib.ref", path)
            shutil.copy(source / "examples" / "calib.pks", pathlib.Path(tmp) / "calib.pks")
            run = subprocess.run([bytes(exe), b"--format", b"json", name, b"calib.pks"], cwd=tmp,
                                 capture_output=True)
            if run.returncode != 0:
                failures.append(f"file name {name!r}: exit status {run.returncode}: {run.stderr!r}")
                continue
            document = json.loads(run.stdout.decode("utf-8"))
            for error in validator.iter_errors(document):
                failures.append(f"file name {name!r}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
            head = document["reference"]
            if exact and bytes.fromhex(head.get("file_bytes", "")) != name:
                failures.append(f"file name {name!r}: file_bytes {head.get('file_bytes')!r} is not the name")
            if exact and head["file"] != "caf\ufffd run.ref":
                failures.append(f"file name {name!r}: file {head['file']!r} lacks U+FFFD in place of the byte")
            if not exact and ("file_bytes" in head or head["file"] != name.decode()):
                failures.append(f"file name {name!r}: written as {head!r}")
            planted = copy.deepcopy(document)
            planted["reference"]["file_bytes"] = "caf\u00e9"
            if validator.is_valid(planted):
                failures.append("the schema accepts file_bytes that are not hexadecimal digits")
    return failures


def as_float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def expected_worst(doc):
    """The worst rows worked out from the rows themselves: (row, E, reasons)."""
    positions = next(g for g in doc["summary"]["groups"] if g["group"] == "positions")
    floor = doc["constants"]["energy_uncertainty_floor_keV"]
    out = []
    for r in doc["rows"]:
        ref, meas = r["reference"], r["measured"]
        has_position = ref["origin"] != "false_hit_placeholder" and meas["origin"] != "miss_placeholder"
        substitute = (has_position and ref["use"] == 1 and r["z_energy"] == 100 and
                      not (as_float32(ref["dE"]) > floor or as_float32(meas["dE"]) > floor))
        if r["z_energy_substitute"] != substitute:
            return f"row {r['row']}: z_energy_substitute {r['z_energy_substitute']}, expected {substitute}"
        if r["excluded"] is not None or r["group"] is None:
            continue
        # null: not finite, which is beyond any limit
        beyond = lambda z: z is None or abs(z) > 3  # noqa: E731
        area = r["z_area_ref"] if not r["z_area_shown"] and r["z_area_ref_shown"] else r["z_area"]
        reasons = []
        if beyond(area):
            reasons.append("area_z")
        if positions["available"] and has_position and r["group"] in ("high_peak", "high_continuum", "low_continuum"):
            if substitute:
                reasons.append("energy_z_substitute")
            elif beyond(r["z_energy"]):
                reasons.append("energy_z")
        if meas["origin"] == "miss_placeholder" or r["group"] == "miss":
            reasons.append("miss")
        if ref["origin"] == "false_hit_placeholder" or r["group"] == "false_hit":
            reasons.append("false_hit")
        if reasons:
            out.append({"row": r["row"], "E": ref["E"], "reasons": reasons})
    return sorted(out, key=lambda w: as_float32(w["E"]))


def check_worst(name, doc):
    want = expected_worst(doc)
    if isinstance(want, str):
        return [f"{name}: {want}"]
    if doc["worst_rows"] != want:
        return [f"{name}: worst rows {doc['worst_rows'][:6]}, expected {want[:6]}"]
    return []


def check_substitute(exe, source):
    """A peak without energy uncertainties in either list, in lists that
    otherwise have them: its energy z-score is flagged as the substitute and
    it is among the worst rows for that reason."""
    with tempfile.TemporaryDirectory() as tmp:
        for name, old, new in (("calib.ref", "661.6570  0.0030", "661.6570  0.0000"),
                               ("calib.pks", "661.662   0.012", "661.662   0.000")):
            text = (source / "examples" / name).read_text()
            (pathlib.Path(tmp) / name).write_text(text.replace(old, new))
        run = subprocess.run([str(exe), "--format", "json", "calib.ref", "calib.pks"], cwd=tmp, capture_output=True,
                             text=True)
        doc = json.loads(run.stdout)
        failures = check_worst("no energy uncertainties at 661 keV", doc)
        if not any(w["E"] == 661.657 and "energy_z_substitute" in w["reasons"] for w in doc["worst_rows"]):
            failures.append(f"the 661 keV row without energy uncertainties is not flagged: {doc['worst_rows']}")
        return failures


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
        failures += check_worst(name, document)
    failures += check_substitute(exe, source)
    if first is not None:
        planted = copy.deepcopy(first)
        if planted["rows"]:
            planted["rows"][0]["role"] = "guess"
        del planted["summary"]
        if validator.is_valid(planted):
            failures.append("the schema accepts a document without a summary")
    failures += check_file_names(exe, source, validator)
    failures += check_suite_index(exe, source)
    for f in failures:
        print(f)
    return 1 if failures else 0


def check_suite_index(exe, source):
    schema = json.loads((source / "docs" / "suite-index.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        manifest = pathlib.Path(work) / "manifest.csv"
        suite = source / "examples" / "suite"
        # The shipped rows with their files made absolute, a further tag
        # column, and a row that fails.
        lines = (suite / "manifest.csv").read_text().splitlines()
        rows = [lines[0] + ",detector"]
        for line in lines[1:]:
            label, ref, meas, factor, program = line.split(",")
            rows.append(",".join([label, str((suite / ref).resolve()), str((suite / meas).resolve()), factor, program,
                                  "HPGe"]))
        rows.append("gone,absent.ref,absent.pks,,fitter 2.1,")
        manifest.write_text("\n".join(rows) + "\n")
        run = subprocess.run([str(exe), "--suite", str(manifest), "-o", work], capture_output=True, text=True)
        if run.returncode != 1:
            return [f"suite: exit status {run.returncode}, expected 1 for the failed row: {run.stderr}"]
        document = json.loads((pathlib.Path(work) / "index.json").read_text())
        for error in validator.iter_errors(document):
            failures.append(f"index.json: {'/'.join(map(str, error.absolute_path))}: {error.message}")
        if document["run"]["manifest_sha256"] != hashlib.sha256(manifest.read_bytes()).hexdigest():
            failures.append("index.json: the manifest's digest is not that of its bytes")
        if [s["status"] for s in document["spectra"]].count("failed") != 1:
            failures.append("index.json: not exactly one failed row")
        planted = copy.deepcopy(document)
        del planted["run"]
        if validator.is_valid(planted):
            failures.append("the index schema accepts a summary that does not name its run")
        programs = document.get("programs")
        if programs is None or not programs["peaks"]:
            failures.append("index.json: no programs with their peaks")
        else:
            planted = copy.deepcopy(document)
            planted["programs"]["peaks"][0]["role"] = "guess"
            if validator.is_valid(planted):
                failures.append("the index schema accepts a peak of a program with the role 'guess'")
    return failures


if __name__ == "__main__":
    sys.exit(main())
