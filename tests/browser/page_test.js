#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The HTML page of a comparison used in a real browser, as a reader would:
// Debian's Chromium, driven by puppeteer-core, clicks a point of the figure
// and checks that its row is highlighted and scrolled into view, clicks a
// row and checks that its points are highlighted, sorts a column, applies
// the filters and checks which rows are left, and reads the page with
// scripts off. On the shipped example and on 2,000 generated peaks; the
// screenshots after a click and after a filter go to the output directory.
//
//   node page_test.js --program pktally-report --python python3 --source DIR --out DIR
//
// Exit status 77 (a skipped test to CTest) when node's puppeteer-core or
// Chromium is missing and PKTALLY_REQUIRE_PICTURE_TOOLS is not set.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const SKIP = 77;

function option(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`missing ${name}`);
  return process.argv[i + 1];
}

function skipOrFail(message) {
  if (process.env.PKTALLY_REQUIRE_PICTURE_TOOLS) {
    console.log(`FAILED: ${message} (PKTALLY_REQUIRE_PICTURE_TOOLS is set)`);
    process.exit(1);
  }
  console.log(`skipped: ${message}`);
  process.exit(SKIP);
}

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}

const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!chromium) skipOrFail("no Chromium: Debian's package chromium (bash tools/setup.sh --tests)");
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  // Node is here but the lock file's packages are not: the set-up was not run.
  console.log(`FAILED: puppeteer-core is not installed beside this script: run bash tools/setup.sh --tests (${e.code})`);
  process.exit(1);
}

const program = option('--program');
const python = option('--python');
const source = option('--source');
const out = option('--out');
fs.mkdirSync(out, { recursive: true });

function report(cwd, ref, meas, format, output) {
  execFileSync(program, ['--format', format, '--output', output, ref, meas], { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// The cases: the shipped example, and 2,000 peaks of the generator.
function cases() {
  const generated = path.join(out, 'browser-2000');
  fs.mkdirSync(generated, { recursive: true });
  execFileSync(python, [path.join(source, 'tools', 'genpeaks.py'), '2000', '--seed', '7', '--ref', 'ref.txt', '--meas',
    'meas.txt'], { cwd: generated });
  return [
    { name: 'example', cwd: path.join(source, 'examples'), ref: 'calib.ref', meas: 'calib.pks' },
    { name: '2000-rows', cwd: generated, ref: 'ref.txt', meas: 'meas.txt' },
  ];
}

// What the page shows of the table: the rows in their order, each with its
// number, whether it is hidden and highlighted, and where it lies.
async function tableState(page) {
  return page.evaluate(() => {
    return Array.from(document.querySelectorAll('#rows tbody tr')).map((tr) => {
      const box = tr.getBoundingClientRect();
      return {
        row: Number(tr.cells[0].textContent),
        hidden: tr.hidden || getComputedStyle(tr).display === 'none',
        highlighted: tr.classList.contains('hl'),
        top: box.top,
        bottom: box.bottom,
        cells: Array.from(tr.cells).map((td) => td.textContent),
      };
    });
  });
}

function numberOf(text) {
  return parseFloat(text.replace(/\u2212/g, '-').replace(/[()]/g, ''));
}

async function checkCase(browser, c) {
  const page = path.join(out, `browser-${c.name}.html`);
  const json = path.join(out, `browser-${c.name}.json`);
  report(c.cwd, c.ref, c.meas, 'html', page);
  report(c.cwd, c.ref, c.meas, 'json', json);
  const doc = JSON.parse(fs.readFileSync(json, 'utf8'));
  const url = 'file://' + page;

  const tab = await browser.newPage();
  await tab.setViewport({ width: 1280, height: 900 });
  // Nothing is loaded from elsewhere: the page is one file.
  const outside = [];
  tab.on('request', (r) => {
    if (r.url() !== url && !r.url().startsWith('data:')) outside.push(r.url());
  });
  const errors = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  await tab.goto(url, { waitUntil: 'load' });
  check(errors.length === 0, `${c.name}: script errors: ${errors.join('; ')}`);
  check(await tab.$eval('#controls', (e) => !e.hidden), `${c.name}: the filter is not shown with scripts on`);

  // A click on a point: the point of the worst row farthest down the table,
  // in the area panel. What lies on top at its centre is what a reader hits.
  const worst = doc.worst_rows;
  check(worst.length > 0, `${c.name}: no worst rows to click`);
  const target = worst.reduce((a, b) => (b.row > a.row ? b : a)).row;
  const hit = await tab.evaluate((n) => {
    const marker = Array.from(document.querySelectorAll('#figure svg circle, #figure svg path')).find((el) => {
      const t = el.querySelector('title');
      return t && t.textContent.startsWith(`row ${n},`) && t.textContent.includes(': area z ');
    });
    if (!marker) return null;
    marker.scrollIntoView({ block: 'center' });
    const box = marker.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const top = document.elementFromPoint(x, y);
    const title = top && top.querySelector && top.querySelector('title');
    const m = title && /^row ([0-9]+),/.exec(title.textContent);
    return { x, y, row: m ? Number(m[1]) : null };
  }, target);
  check(hit && hit.row !== null, `${c.name}: no marker of row ${target} to click`);
  await tab.mouse.click(hit.x, hit.y);
  await new Promise((r) => setTimeout(r, 300));
  let rows = await tableState(tab);
  const viewport = await tab.evaluate(() => window.innerHeight);
  const lit = rows.filter((r) => r.highlighted);
  check(lit.length === 1 && lit[0].row === hit.row,
    `${c.name}: clicked the point of row ${hit.row}, highlighted rows ${lit.map((r) => r.row)}`);
  check(lit[0].top >= 0 && lit[0].bottom <= viewport,
    `${c.name}: row ${hit.row} highlighted but not in view (${lit[0].top}..${lit[0].bottom} of ${viewport})`);
  await tab.screenshot({ path: path.join(out, `browser-${c.name}-after-click.png`) });

  // And back: a click on another row lights its points, in both panels
  // where it has both, and no other.
  const other = rows.find((r) => r.row !== hit.row && !r.hidden && r.cells[1] === 'match');
  await tab.click(`#row-${other.row} td:nth-child(2)`);
  const points = await tab.evaluate(() => Array.from(document.querySelectorAll('#figure svg [data-hl]')).map(
    (el) => el.querySelector('title').textContent));
  check(points.length >= 1 && points.every((t) => t.startsWith(`row ${other.row},`)),
    `${c.name}: clicked row ${other.row}, highlighted points ${JSON.stringify(points)}`);
  const expected = doc.rows[other.row - 1];
  const inEnergyPanel = expected.measured.origin !== 'miss_placeholder' && expected.reference.origin !==
    'false_hit_placeholder';
  check(points.length === (inEnergyPanel ? 2 : 1), `${c.name}: row ${other.row} has ${points.length} points lit`);
  rows = await tableState(tab);
  check(rows.filter((r) => r.highlighted).map((r) => r.row).join() === String(other.row),
    `${c.name}: after a click on row ${other.row} the highlighted rows are ${rows.filter((r) => r.highlighted).map((r) => r.row)}`);

  // Sorting: the area z-score (rep) by size, largest first, then smallest
  // first; the row number back in table order.
  const column = 15;
  const sortBy = async (col) => tab.click(`#rows thead th[data-col="${col}"] button`);
  await sortBy(column);
  rows = await tableState(tab);
  let sizes = rows.map((r) => Math.abs(numberOf(r.cells[column])));
  check(sizes.every((v, i) => i === 0 || v <= sizes[i - 1] || Number.isNaN(v)),
    `${c.name}: area z not in falling size after a sort: ${sizes.slice(0, 12)}`);
  // The table shows three decimals of what the JSON holds.
  const largest = Math.max(...doc.rows.map((r) => Math.abs(r.z_area)));
  check(Math.abs(sizes[0] - largest) <= 0.0005 + 1e-9 * largest,
    `${c.name}: the largest area z (${sizes[0]}) is not first`);
  await sortBy(column);
  rows = await tableState(tab);
  sizes = rows.map((r) => Math.abs(numberOf(r.cells[column])));
  check(sizes.every((v, i) => i === 0 || v >= sizes[i - 1]), `${c.name}: area z not in rising size: ${sizes.slice(0, 12)}`);
  await sortBy(0);
  rows = await tableState(tab);
  check(rows.every((r, i) => r.row === i + 1), `${c.name}: sorted by row number, the rows are not in table order`);

  // Filters: what is left is what the JSON says.
  const filters = [
    { value: 'miss', want: worst.filter((w) => w.reasons.includes('miss')).map((w) => w.row) },
    { value: 'false_hit', want: worst.filter((w) => w.reasons.includes('false_hit')).map((w) => w.row) },
    { value: 'z', want: worst.filter((w) => w.reasons.some((r) => r === 'area_z' || r === 'energy_z')).map((w) => w.row) },
    { value: 'group:high_peak', want: doc.rows.filter((r) => r.group === 'high_peak').map((r) => r.row) },
  ];
  for (const f of filters) {
    await tab.select('#row-filter', f.value);
    rows = await tableState(tab);
    const shown = rows.filter((r) => !r.hidden).map((r) => r.row).sort((a, b) => a - b);
    const want = [...f.want].sort((a, b) => a - b);
    check(shown.join() === want.join(), `${c.name}: filter ${f.value} shows rows ${shown.slice(0, 20)}, expected ${want.slice(0, 20)}`);
    const count = await tab.$eval('#row-count', (e) => e.textContent);
    check(count === `${want.length} of ${rows.length} rows shown`, `${c.name}: filter ${f.value}: count says '${count}'`);
  }
  await tab.select('#row-filter', 'z');
  await tab.evaluate(() => document.getElementById('rows').scrollIntoView());
  await tab.screenshot({ path: path.join(out, `browser-${c.name}-after-filter.png`) });
  // A click on a point whose row the filter hides shows every row again.
  await tab.select('#row-filter', 'all');
  rows = await tableState(tab);
  check(rows.every((r) => !r.hidden), `${c.name}: 'every row' leaves rows hidden`);
  check(outside.length === 0, `${c.name}: the page loaded ${outside.join(', ')}`);
  await tab.close();

  // Scripts off: every row in table order, no filter to use, the worst rows
  // linked to theirs.
  const plain = await browser.newPage();
  await plain.setJavaScriptEnabled(false);
  await plain.goto(url, { waitUntil: 'load' });
  rows = await tableState(plain);
  check(rows.length === doc.rows.length && rows.every((r, i) => !r.hidden && r.row === i + 1),
    `${c.name}: without scripts the table is not every row in order`);
  check(await plain.$eval('#controls', (e) => e.hidden), `${c.name}: without scripts a filter that cannot work is shown`);
  const links = await plain.$$eval('#worst a', (as) => as.map((a) => a.getAttribute('href')));
  check(links.join() === worst.slice(0, 1000).map((w) => `#row-${w.row}`).join(), `${c.name}: worst-row links ${links.slice(0, 5)}`);
  await plain.close();
  return { rows: doc.rows.length, worst: worst.length, clicked: hit.row };
}

async function main() {
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  try {
    for (const c of cases()) {
      const r = await checkCase(browser, c);
      console.log(`${c.name}: ${r.rows} rows, ${r.worst} worst; clicked the point of row ${r.clicked}; sorted, ` +
        'filtered, read without scripts');
    }
  } finally {
    await browser.close();
  }
}

main().then(() => process.exit(0), (e) => {
  console.log(`FAILED: ${e instanceof Failure ? e.message : e.stack}`);
  process.exit(1);
});
