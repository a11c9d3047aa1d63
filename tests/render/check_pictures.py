#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end checks of pktally-report's SVG figure and HTML page.

    check_pictures.py TEST --program BIN --source DIR --out DIR

TEST is one of:
  svg_wellformed  the SVG of every golden case and of the shipped example is
                  well-formed XML (xmllint, Debian's libxml2-utils) and draws
                  every row: one marker per row in the area panel, one per
                  matched row in the energy panel;
  html_tidy       their HTML passes `tidy -errors -q` (Debian's tidy) with no
                  message at all;
  escaping        file names holding < & " ' > and a byte that is not UTF-8
                  come out escaped, and the documents stay valid;
  reproducible    two runs on the same files give the same bytes, to standard
                  output or to a file;
  browser         headless Chromium (Debian's chromium) renders the page of the
                  shipped example: the DOM it builds holds the summary's counts
                  and chi-squares, one table row per row and the text report,
                  and its screenshot (kept in the --out directory as
                  example-report.png) is not blank.

Exit status 0 when the checks pass, 1 when one fails, 77 (a skip for CTest)
when the tool a test needs is not installed, unless PKTALLY_REQUIRE_PICTURE_TOOLS
is 1 (as in CI): then a missing tool is a failure.
"""

import argparse
import html
import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77


class Failure(Exception):
    pass


def skip(tool, package):
    if os.environ.get("PKTALLY_REQUIRE_PICTURE_TOOLS") == "1":
        print(f"FAILED: {tool} not found (Debian package {package}), and PKTALLY_REQUIRE_PICTURE_TOOLS=1")
        sys.exit(1)
    print(f"SKIP: {tool} not found; install the Debian package {package} to run this test")
    sys.exit(SKIP)


def need(tool, package):
    path = shutil.which(tool)
    if path is None:
        skip(tool, package)
    return path


def check(condition, message):
    if not condition:
        raise Failure(message)


def factor_of(case_dir):
    """The factor a golden case runs with. pktally reads the leading number
    of its factor argument ("2,5" is 2); pktally-report takes only a whole
    number, so it is given that leading number."""
    path = os.path.join(case_dir, "factor")
    if not os.path.exists(path):
        return None
    with open(path, encoding="ascii") as f:
        text = f.read().strip()
    return re.match(r"[0-9]*\.?[0-9]*", text).group(0)


def cases(source):
    """(name, directory, reference, measured, factor) of every golden case
    and of the shipped example, run in their own directory."""
    golden = os.path.join(source, "tests", "golden")
    found = []
    for name in sorted(os.listdir(golden)):
        d = os.path.join(golden, name)
        if os.path.isdir(d):
            found.append((name, d, "ref.txt", "meas.txt", factor_of(d)))
    found.append(("example", os.path.join(source, "examples"), "calib.ref", "calib.pks", None))
    return found


def run_report(program, cwd, ref, meas, factor, fmt, output=None):
    args = [program, "--format", fmt]
    if factor is not None:
        args += ["--factor", factor]
    if output is not None:
        args += ["--output", output]
    args += [ref, meas]
    done = subprocess.run(args, cwd=cwd, capture_output=True, timeout=120)
    check(done.returncode == 0, f"{args} in {cwd}: status {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout


def rows_of(program, cwd, ref, meas, factor):
    return json.loads(run_report(program, cwd, ref, meas, factor, "json"))


def text_rows(text_report):
    """The number of rows of the text report's table: the lines with a "|"
    after the third line of dashes and before the fourth."""
    dashes = 0
    rows = 0
    for line in text_report.splitlines():
        if line.startswith("-----"):
            dashes += 1
        elif dashes == 3 and "|" in line:
            rows += 1
    return rows


def count_markers(svg_text, json_doc, text_report):
    """Every row of the text report's table has its marker in the area panel,
    every matched row in the energy panel; the tooltips name the panel."""
    area = len(re.findall(r"<title>row [0-9]+, [^<]*: area z ", svg_text))
    energy = len(re.findall(r"<title>row [0-9]+, [^<]*: energy z ", svg_text))
    rows = json_doc["rows"]
    # Rows with a measured position: not a miss (a multiplet the analysis
    # did not report included), not a false hit.
    matched = sum(1 for r in rows if r["role"] in ("match", "multiplet")
                  and r["measured"]["origin"] != "miss_placeholder")
    table = text_rows(text_report)
    check(table == len(rows), f"{len(rows)} rows in the JSON, {table} in the text report")
    check(area == len(rows), f"{area} markers in the area panel for {len(rows)} rows")
    check(energy == matched, f"{energy} markers in the energy panel for {matched} matched rows")
    # The legend's counts are the summary's: matches and multiplets make its
    # matches; the rows of the 511 keV window are named beside them.
    legend = {kind: int(n) for kind, n in re.findall(r">(Match|Multiplet \(merged\)|Miss|False hit) \(([0-9]+)\)<",
                                                       svg_text)}
    window = sum(int(n) for n in re.findall(r">\+ ([0-9]+) [a-z ]+ in the 511 keV window<", svg_text))
    count = {g["group"]: g["count"] for g in json_doc["summary"]["groups"]}
    check(legend["Match"] + legend["Multiplet (merged)"] == count["matches"],
          f"legend: {legend}, the summary {count['matches']} matches")
    missed = sum(int(n) for n in re.findall(r">\+ ([0-9]+) multiplets? counted as misses<", svg_text))
    check(legend["Miss"] + missed == count["misses"], f"legend: {legend} and {missed} multiplets missed, the "
          f"summary {count['misses']} misses")
    check(legend["False hit"] == count["false_hits"], f"legend: {legend}, the summary {count['false_hits']} false hits")
    check(window == count["annihilation"], f"legend: {window} rows in the 511 keV window, the summary {count['annihilation']}")


def test_svg_wellformed(a):
    xmllint = need("xmllint", "libxml2-utils")
    for name, d, ref, meas, factor in cases(a.source):
        svg = run_report(a.program, d, ref, meas, factor, "svg")
        path = os.path.join(a.out, f"{name}.svg")
        with open(path, "wb") as f:
            f.write(svg)
        done = subprocess.run([xmllint, "--noout", path], capture_output=True, timeout=60)
        check(done.returncode == 0 and not done.stderr, f"{name}: xmllint: {done.stderr.decode(errors='replace')}")
        text = run_report(a.program, d, ref, meas, factor, "text").decode("utf-8")
        count_markers(svg.decode("utf-8"), rows_of(a.program, d, ref, meas, factor), text)
        print(f"{name}: well-formed, every row drawn")


def tidy_clean(tidy, path, name):
    done = subprocess.run([tidy, "-errors", "-q", path], capture_output=True, timeout=60)
    messages = (done.stdout + done.stderr).decode(errors="replace")
    check(done.returncode == 0 and not messages.strip(), f"{name}: tidy status {done.returncode}: {messages}")


def test_html_tidy(a):
    tidy = need("tidy", "tidy")
    for name, d, ref, meas, factor in cases(a.source):
        page = run_report(a.program, d, ref, meas, factor, "html")
        path = os.path.join(a.out, f"{name}.html")
        with open(path, "wb") as f:
            f.write(page)
        tidy_clean(tidy, path, name)
        print(f"{name}: tidy has nothing to say")


def test_escaping(a):
    xmllint = need("xmllint", "libxml2-utils")
    tidy = need("tidy", "tidy")
    example = os.path.join(a.source, "examples")
    ref = b'a<b&c"d.ref'
    meas = b"x'y>z\xff.pks"
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(example, "calib.ref"), os.path.join(tmp.encode(), ref))
        shutil.copy(os.path.join(example, "calib.pks"), os.path.join(tmp.encode(), meas))
        for fmt in ("svg", "html"):
            args = [a.program.encode(), b"--format", fmt.encode(), ref, meas]
            done = subprocess.run(args, cwd=tmp, capture_output=True, timeout=120)
            check(done.returncode == 0, f"{fmt}: status {done.returncode}: {done.stderr.decode(errors='replace')}")
            text = done.stdout
            for raw in (ref, meas, b"A<B", b"\xff"):
                check(raw not in text, f"{fmt}: {raw!r} written unescaped")
            check(b"a&lt;b&amp;c&quot;d.ref" in text, f"{fmt}: the reference file name is not escaped as expected")
            check(b"x&#39;y&gt;z\xef\xbf\xbd.pks" in text, f"{fmt}: the measured file name is not escaped as expected")
            path = os.path.join(tmp, f"names.{fmt}")
            with open(path, "wb") as f:
                f.write(text)
            if fmt == "svg":
                done = subprocess.run([xmllint, "--noout", path], capture_output=True, timeout=60)
                check(done.returncode == 0 and not done.stderr, f"xmllint: {done.stderr.decode(errors='replace')}")
            else:
                # The upper-case name of the text report, in the <pre>.
                check(b"A&lt;B&amp;C&quot;D.REF" in text, "html: the report's file name is not escaped")
                tidy_clean(tidy, path, "hostile names")
    print("file names escaped; the SVG is well-formed and tidy has nothing to say about the HTML")


def test_reproducible(a):
    for name, d, ref, meas, factor in cases(a.source):
        if name not in ("example", "multiplets"):
            continue
        for fmt in ("svg", "html"):
            first = run_report(a.program, d, ref, meas, factor, fmt)
            time.sleep(1.1)  # a time of the run, to the second, would differ now
            second = run_report(a.program, d, ref, meas, factor, fmt)
            check(first == second, f"{name} {fmt}: two runs differ")
            path = os.path.join(a.out, f"{name}-output.{fmt}")
            run_report(a.program, d, ref, meas, factor, fmt, output=path)
            with open(path, "rb") as f:
                check(f.read() == first, f"{name} {fmt}: --output writes other bytes than standard output")
            print(f"{name} {fmt}: the same bytes every run ({len(first)} bytes)")


# --- the browser ------------------------------------------------------------

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def find_all(self, tag):
        for c in self.children:
            if isinstance(c, Node):
                if c.tag == tag:
                    yield c
                yield from c.find_all(tag)

    def find(self, tag, **attrs):
        for n in self.find_all(tag):
            if all(n.attrs.get(k) == v for k, v in attrs.items()):
                return n
        return None


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.here = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.here)
        self.here.children.append(node)
        if tag not in VOID:
            self.here = node

    def handle_startendtag(self, tag, attrs):
        self.here.children.append(Node(tag, attrs, self.here))

    def handle_endtag(self, tag):
        n = self.here
        while n is not None and n.tag != tag:
            n = n.parent
        if n is not None and n.parent is not None:
            self.here = n.parent

    def handle_data(self, data):
        self.here.children.append(data)


def parse_dom(text):
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return builder.root


def as_float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def same_float(cell, value):
    """A chi-square cell of the page against the JSON value: the same
    single-precision number."""
    try:
        return as_float32(float(cell)) == as_float32(value)
    except ValueError:
        return False


def check_dom(dom_text, doc, text_report):
    dom = parse_dom(dom_text)
    summary = dom.find("section", id="summary")
    check(summary is not None, "no summary section in the DOM")
    body = summary.find("tbody")
    lines = [[td.text().strip() for td in tr.find_all("td")] for tr in body.find_all("tr")]
    groups = doc["summary"]["groups"]
    check(len(lines) == len(groups), f"{len(lines)} summary rows in the DOM for {len(groups)} groups")
    for cells, g in zip(lines, groups):
        check(cells[0] == g["title"], f"summary row {cells[0]!r}, expected {g['title']!r}")
        check(cells[1] == str(g["count"]), f"{g['title']}: count {cells[1]!r}, expected {g['count']}")
        for column, key in ((2, "chisqr"), (4, "chisqr_ref")):
            chi = g[key]
            if chi is None:
                continue
            check(same_float(cells[column], chi["value"]), f"{g['title']}: {key} {cells[column]!r}, not {chi['value']}")
            mark = cells[column + 1]
            check(("in band" in mark) == chi["in_band"] and ("out of band" in mark) != chi["in_band"],
                  f"{g['title']}: {key} marked {mark!r}")
    rows = dom.find("section", id="rows").find("tbody")
    trs = list(rows.find_all("tr"))
    check(len(trs) == len(doc["rows"]), f"{len(trs)} table rows in the DOM for {len(doc['rows'])} rows")
    check(len(trs) == text_rows(text_report), f"{len(trs)} table rows in the DOM, {text_rows(text_report)} in the text")
    for tr, row in zip(trs, doc["rows"]):
        first = next(tr.find_all("td")).text()
        check(first == str(row["row"]), f"table row {first!r} where row {row['row']} belongs")
    figure = dom.find("section", id="figure")
    check(figure is not None and figure.find("svg") is not None, "no figure in the DOM")
    pre = dom.find("pre")
    check(pre is not None and pre.text() == text_report, "the <pre> is not the text report")
    return len(groups), len(trs)


def png_pixels(path):
    """Width, height and the RGB rows of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    pos = 8
    idat = b""
    width = height = depth = colour = interlace = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        elif kind == b"IEND":
            break
    check(depth == 8 and colour in (2, 6) and interlace == 0, f"{path}: PNG depth {depth}, colour type {colour}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(line) if channels == 3 else bytes(b for j, b in enumerate(line) if j % 4 != 3))
        previous = line
    return width, height, rows


def check_screenshot(path, width, height):
    w, h, rows = png_pixels(path)
    check((w, h) == (width, height), f"screenshot {w}x{h}, expected {width}x{height}")
    # Per quarter of the height: the share of pixels that are not white, and
    # the pixels in the colour of the matches' markers (Okabe-Ito blue).
    blue = 0
    for q in range(4):
        inked = 0
        band = rows[q * h // 4:(q + 1) * h // 4]
        for line in band:
            for i in range(0, len(line), 3):
                r, g, b = line[i], line[i + 1], line[i + 2]
                if r < 235 or g < 235 or b < 235:
                    inked += 1
                if abs(r - 0x00) < 40 and abs(g - 0x72) < 40 and abs(b - 0xB2) < 40:
                    blue += 1
        share = inked / (w * len(band))
        check(share > 0.02, f"quarter {q + 1} of the screenshot is blank ({share:.2%} inked)")
    check(blue > 300, f"{blue} pixels of the markers' blue: the figure is not drawn")
    return blue


def chromium_run(chromium, extra, url):
    with tempfile.TemporaryDirectory() as profile:
        args = [chromium, "--headless"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        args += ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", f"--user-data-dir={profile}"] + extra + [url]
        done = subprocess.run(args, capture_output=True, timeout=180)
        check(done.returncode == 0, f"chromium status {done.returncode}: {done.stderr.decode(errors='replace')[-2000:]}")
        return done.stdout.decode("utf-8")


def test_browser(a):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        skip("chromium", "chromium")
    example = os.path.join(a.source, "examples")
    page = os.path.abspath(os.path.join(a.out, "example-report.html"))
    run_report(a.program, example, "calib.ref", "calib.pks", None, "html", output=page)
    run_report(a.program, example, "calib.ref", "calib.pks", None, "svg",
               output=os.path.join(a.out, "example-figure.svg"))
    doc = rows_of(a.program, example, "calib.ref", "calib.pks", None)
    text = run_report(a.program, example, "calib.ref", "calib.pks", None, "text").decode("utf-8")
    url = "file://" + page
    dom = chromium_run(chromium, ["--dump-dom"], url)
    with open(os.path.join(a.out, "example-report.dom.html"), "w", encoding="utf-8") as f:
        f.write(dom)
    groups, rows = check_dom(dom, doc, text)
    shot = os.path.join(a.out, "example-report.png")
    if os.path.exists(shot):
        os.remove(shot)
    chromium_run(chromium, [f"--screenshot={shot}", "--window-size=1280,2000"], url)
    check(os.path.exists(shot), "chromium wrote no screenshot")
    blue = check_screenshot(shot, 1280, 2000)
    print(f"DOM: {groups} summary groups with their counts and chi-squares, {rows} rows, the text report")
    print(f"screenshot {shot}: not blank, {blue} pixels of the markers' blue")


def main():
    tests = {"svg_wellformed": test_svg_wellformed, "html_tidy": test_html_tidy, "escaping": test_escaping,
             "reproducible": test_reproducible, "browser": test_browser}
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("test", choices=sorted(tests))
    parser.add_argument("--program", required=True, help="pktally-report")
    parser.add_argument("--source", required=True, help="top of the source tree")
    parser.add_argument("--out", required=True, help="directory for the files made")
    a = parser.parse_args()
    os.makedirs(a.out, exist_ok=True)
    try:
        tests[a.test](a)
    except Failure as e:
        print(f"FAILED: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
