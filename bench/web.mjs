// Driver of bench/web.sh: times the page in headless Chromium and the native
// command line on the same files, and prints a Markdown table.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { pathToFileURL } from 'node:url';
import { noisyPng } from '../web/test/cases.mjs';

const args = {};
for (const arg of process.argv.slice(2)) {
  const [, key, value] = /^--([a-z]+)=(.*)$/s.exec(arg);
  args[key] = value;
}
const rounds = Number(args.rounds);
const puppeteer = createRequire(path.join(path.resolve(args.modules), 'package.json'))('puppeteer-core');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const log = (text) => process.stderr.write(`bench/web: ${text}\n`);
const work = fs.mkdtempSync(path.join(args.work, 'pixfold-bench-web-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  // File names are UTF-8 whatever the caller's locale (see web/test/browser.mjs).
  env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' },
  userDataDir: path.join(work, 'profile'),
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const pageUrl = pathToFileURL(path.resolve(args.page)).href;

// The targets each figure is printed beside.
const targets = {
  convert: 1.3, // convert() / native, a 12-MP noisy PNG
  card: 1.5, // a whole card / native
  longTask: 50, // ms, the longest task on the page's thread
  memory: 150, // MiB more than the page before three 12-MP cards
  ready: 300, // ms from navigation to ready
  runs: 21, // program runs for a batch of 20 small files
};
const verdict = (ok) => (ok ? 'met' : '**missed**');

// Long tasks on the page's thread, and a clipboard that keeps what the page
// copies (headless Chromium has none to write to), installed before the page loads.
function watchPage() {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => window.benchLongTasks.push(...list.getEntries().map((e) => ({ start: e.startTime, duration: e.duration }))))
    .observe({ type: 'longtask', buffered: true });
  window.benchCopied = [];
  const clipboard = {
    async write(items) { for (const item of items) window.benchCopied.push(await item.getType('text/plain')); },
    async writeText(text) { window.benchCopied.push(new Blob([text])); },
  };
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
}

// Milliseconds from navigation to window.pixfold.ready, on a fresh page.
async function loadToReady() {
  const page = await browser.newPage();
  await page.goto(pageUrl);
  const ms = await page.evaluate(() => window.pixfold.ready.then(() => performance.now()));
  await page.close();
  return ms;
}

// The page with the file's bytes loaded into it (through a file input of
// the bench's own, outside the timing).
async function pageWith(file) {
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await page.evaluate(() => window.pixfold.ready);
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    document.body.append(input);
  });
  await (await page.$('#bench-file')).uploadFile(file);
  await page.evaluate(async () => {
    window.benchBytes = new Uint8Array(await document.getElementById('bench-file').files[0].arrayBuffer());
  });
  return page;
}

// One conversion in the page: seconds, status and the first line.
function convertInPage(page, name) {
  return page.evaluate(async (n) => {
    const start = performance.now();
    const r = await window.pixfold.convert(n, window.benchBytes);
    const seconds = (performance.now() - start) / 1000;
    return { seconds, status: r.status, line: (r.stdout + r.stderr).split('\n')[0], bytes: r.output ? r.output.length : 0 };
  }, name);
}

function convertNative(file) {
  const out = path.join(work, 'native.bin');
  const start = process.hrtime.bigint();
  const run = spawnSync(args.native, [file, out]);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0) throw new Error(`native pixfold failed on ${file}: ${run.stderr}`);
  fs.rmSync(out);
  return seconds;
}

const rows = [];
const loads = [];
for (let i = 0; i < rounds; i++) loads.push(await loadToReady());

// A noisy photo-like PNG (every row filter, little to compress): where the
// page's decoder is slowest against the native one.
const noisy = path.join(work, 'noisy-4000x3000.png');
fs.writeFileSync(noisy, noisyPng(4000, 3000));

for (const [kind, file] of [['PNG', args.png], ['BMP', args.bmp], ['PNG, noisy', noisy]]) {
  const page = await pageWith(file);
  const name = path.basename(file);
  await convertInPage(page, name); // warm-up, untimed
  convertNative(file);
  const web = [];
  const native = [];
  for (let i = 0; i < rounds; i++) {
    const r = await convertInPage(page, name);
    if (r.status !== 0) throw new Error(`the page refused ${file}: ${r.line}`);
    web.push(r.seconds);
    native.push(convertNative(file));
  }
  await page.close();
  const w = median(web);
  const n = median(native);
  // The target is the noisy 12-MP PNG's, the picture a card is timed on.
  const target = kind === 'PNG, noisy' ? `≤ ${targets.convert} × | ${verdict(w / n <= targets.convert)}` : '— |';
  rows.push(`| ${kind} ${name} | ${n.toFixed(3)} s | ${w.toFixed(3)} s | ${(w / n).toFixed(2)} × | ${target} |`);
  log(`${kind}: native ${n.toFixed(3)} s, page ${w.toFixed(3)} s`);
}

// A whole card for the noisy 12-MP PNG, chosen through the page's own file
// input: from the choice to the card done (lines, picture, links), against
// the command line on the same file; then the memory the page holds after
// three such cards, and what the page's thread does meanwhile and while the
// first card's .c is made and downloaded, its C array copied, and its
// picture zoomed to 1× and scrolled.
const cardRows = [];
let longest = 0;
const longPhases = [];
{
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.evaluateOnNewDocument(watchPage);
  await page.goto(pageUrl);
  await page.evaluate(() => window.pixfold.ready);
  await (await page.createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'deny' });
  const cards = [];
  const native = [];
  const before = await memoryOf(page);
  const phase = async (what, action) => {
    const since = await page.evaluate(() => performance.now());
    await action();
    const ms = await page.evaluate((t) => Math.max(0, ...window.benchLongTasks.filter((x) => x.start >= t).map((x) => x.duration)), since);
    longPhases.push(`${what} ${ms.toFixed(0)} ms`);
    longest = Math.max(longest, ms);
  };
  for (let i = 0; i < 3; i++) {
    const copy = path.join(work, `card ${i + 1}.png`);
    fs.copyFileSync(noisy, copy);
    await phase(`card ${i + 1}`, async () => {
      const start = await page.evaluate(() => performance.now());
      await (await page.$('#files')).uploadFile(copy);
      await page.waitForFunction((n) => document.querySelectorAll('.card[data-state="done"]').length === n, { timeout: 300000 }, i + 1);
      cards.push((await page.evaluate(() => performance.now())) / 1000 - start / 1000);
    });
    native.push(convertNative(copy));
  }
  // The workers end three seconds after their last job, and the memory they
  // keep for the next run with them (web/page/engine.js).
  await new Promise((r) => setTimeout(r, 3500));
  const after = await memoryOf(page);
  await phase('downloading the .c', () => page.evaluate(async () => {
    const a = document.querySelector('.card a.c');
    a.click();
    while (!('ready' in a.dataset)) await new Promise((r) => setTimeout(r, 50));
  }));
  await phase('copying the C array', () => page.evaluate(async () => {
    document.querySelector('.card button.copy[aria-label^="Copy the C array"]').click();
    while (!document.querySelector('.card .copy-confirm')) await new Promise((r) => setTimeout(r, 20));
    document.querySelector('.card .copy-confirm').click();
    while (window.benchCopied.length === 0) await new Promise((r) => setTimeout(r, 20));
  }));
  await phase('zooming to 1× and scrolling', async () => {
    await page.select('#zoom', '1');
    await page.waitForFunction(() => document.querySelector('.card .preview.zoomed canvas'), { timeout: 60000 });
    await page.evaluate(async () => {
      const frame = document.querySelector('.card .frame');
      for (let i = 1; i <= 5; i++) {
        frame.scrollTo(i * 300, i * 250);
        await new Promise((r) => setTimeout(r, 400));
      }
    });
  });
  await page.close();
  const w = median(cards);
  const n = median(native);
  cardRows.push(`| Card, noisy 4000 × 3000 PNG | ${n.toFixed(3)} s | ${w.toFixed(3)} s | ${(w / n).toFixed(2)} × | ≤ ${targets.card} × | ${verdict(w / n <= targets.card)} |`);
  cardRows.memory = after - before;
  log(`card: native ${n.toFixed(3)} s, page ${w.toFixed(3)} s; memory after three cards +${((after - before) / 2 ** 20).toFixed(0)} MiB`);
}

// A batch of 20 small files: the runs of the programs it takes (each a
// fresh instance), counted by the page.
let batchRuns;
{
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await page.evaluate(() => window.pixfold.ready);
  const icon = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'samples', 'gradient.png'));
  const files = Array.from({ length: 20 }, (_, i) => { const f = path.join(work, `icon ${i + 1}.png`); fs.writeFileSync(f, icon); return f; });
  await (await page.$('#files')).uploadFile(...files);
  await page.waitForFunction(() => document.querySelectorAll('.card[data-state="done"]').length === 20, { timeout: 300000 });
  await new Promise((r) => setTimeout(r, 500));
  batchRuns = await page.evaluate(() => Number(document.documentElement.dataset.runs || 0));
  await page.close();
}

// The largest picture: a square PNG of zeros, streamed to disk, at sizes
// around the 4 GiB that WebAssembly's memory holds (3 bytes a pixel while
// reading).
const largest = [];
if (args.largest === '1') {
  for (const side of [26000, 26700, 27000]) {
    const file = path.join(work, `zero-${side}.png`);
    await writeZeroPng(file, side, side);
    const page = await pageWith(file);
    const r = await convertInPage(page, path.basename(file));
    await page.close();
    fs.rmSync(file);
    largest.push(`| ${side} × ${side} (${((side * side) / 1e6).toFixed(0)} MP) | ${r.status} | ${r.line} | ${r.seconds.toFixed(1)} s |`);
    log(`largest: ${side} x ${side}: status ${r.status} ${r.line}`);
  }
}
await browser.close();

console.log('\n### The web page (headless Chromium) against the native command line\n');
console.log(`Medians of ${rounds} rounds; the page's time is measured inside the page, around window.pixfold.convert.\n`);
console.log('| Input | Native | Page | Page / native | Target | |');
console.log('|---|--:|--:|--:|--:|---|');
for (const row of rows) console.log(row);
for (const row of cardRows) console.log(row);
const mib = cardRows.memory / 2 ** 20;
const ready = median(loads);
console.log('\n| Figure | Measured | Target | |');
console.log('|---|--:|--:|---|');
console.log(`| Longest task on the page's thread | ${longest.toFixed(0)} ms | ≤ ${targets.longTask} ms | ${verdict(longest <= targets.longTask)} |`);
console.log(`| Memory after three 12-MP cards, over the page before them | ${mib.toFixed(0)} MiB | ≤ ${targets.memory} MiB | ${verdict(mib <= targets.memory)} |`);
console.log(`| Page load to ready (median of ${rounds}) | ${ready.toFixed(0)} ms | ≤ ${targets.ready} ms | ${verdict(ready <= targets.ready)} |`);
console.log(`| Program runs for a batch of 20 small files | ${batchRuns} | ≤ ${targets.runs} | ${verdict(batchRuns <= targets.runs)} |`);
console.log(`\nLongest task by phase: ${longPhases.join('; ')}. Memory is the resident memory of all Chromium ` +
            'processes after garbage collection. ' + `Page size: ${fs.statSync(args.page).size} bytes.`);
if (largest.length) {
  console.log('\n| Picture | Status | First line | Time |');
  console.log('|---|---|---|---|');
  for (const row of largest) console.log(row);
}

// Bytes resident in all of Chromium's processes (the page, its workers,
// the GPU and browser processes), after a garbage collection in the page.
async function memoryOf(page) {
  const session = await page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  await new Promise((r) => setTimeout(r, 1000));
  await session.detach();
  const root = browser.process().pid;
  const children = (pid) => {
    const list = [pid];
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      const file = `/proc/${pid}/task/${task}/children`;
      if (!fs.existsSync(file)) continue;
      for (const child of fs.readFileSync(file, 'utf8').split(' ').filter(Boolean)) list.push(...children(Number(child)));
    }
    return list;
  };
  let total = 0;
  for (const pid of children(root)) {
    try {
      const rss = /^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (rss) total += Number(rss[1]) * 1024;
    } catch (e) {
      // A process that ended meanwhile.
    }
  }
  return total;
}

async function writeZeroPng(file, width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (parts) => {
    let c = 0xffffffff;
    for (const b of parts) for (const x of b) c = crcTable[(c ^ x) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc([head.subarray(4), data]));
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  // Every row is a filter byte and zeros, streamed through deflate in
  // pieces of rows, so the raw image is never held.
  const row = 1 + width * 3;
  const rowsPerPiece = Math.max(1, Math.floor((64 << 20) / row));
  const piece = Buffer.alloc(rowsPerPiece * row);
  const deflate = zlib.createDeflate();
  const compressed = [];
  deflate.on('data', (d) => compressed.push(d));
  const done = new Promise((resolve, reject) => { deflate.on('end', resolve); deflate.on('error', reject); });
  for (let left = height; left > 0; left -= rowsPerPiece) {
    const n = Math.min(rowsPerPiece, left);
    if (!deflate.write(piece.subarray(0, n * row))) await new Promise((resolve) => deflate.once('drain', resolve));
  }
  deflate.end();
  await done;
  const data = Buffer.concat(compressed);
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr)];
  for (let i = 0; i < data.length; i += 1 << 24) parts.push(chunk('IDAT', data.subarray(i, i + (1 << 24))));
  parts.push(chunk('IEND', Buffer.alloc(0)));
  fs.writeFileSync(file, Buffer.concat(parts));
}
