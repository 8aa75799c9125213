// The page in headless Chromium, against the native command line:
//
//   node web/test/browser.mjs --page=BUILD/pixfold.html --native=PATH/pixfold
//        --modules=BUILD/web-test --source=ROOT --corpus=DIR [--screenshot=FILE]
//
// For every case (the samples, the corpus, refused and damaged files, names
// with spaces and non-ASCII characters) window.pixfold.convert gives the
// native run's status, streams and bytes, and window.pixfold.embed the
// native build step's (pixfold-embed-image beside the native pixfold). The same files chosen through the
// file input give cards whose console, .bin link, preview and stored picture
// agree with them. No request leaves the page. Exit status 77: cannot run
// here (the reason is printed).
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { makeCases } from './cases.mjs';

const args = {};
for (const arg of process.argv.slice(2)) {
  const [, key, value] = /^--([a-z]+)=(.*)$/s.exec(arg) || [];
  if (key === undefined) throw new Error(`unknown argument ${arg}`);
  args[key] = value;
}
const skip = (why) => { console.log(`SKIP: ${why}`); process.exit(77); };
if (!args.native || !fs.existsSync(args.native)) {
  skip(`no native pixfold to compare with (configure with -DPIXFOLD_WEB_NATIVE=/path/to/pixfold; given: '${args.native || ''}')`);
}
const nativeStep = path.join(path.dirname(args.native), 'pixfold-embed-image');
const chromium = process.env.PIXFOLD_CHROMIUM || '/usr/bin/chromium';
if (!fs.existsSync(chromium)) skip(`no Chromium at ${chromium} (Debian package chromium)`);
let puppeteer;
try {
  puppeteer = createRequire(path.join(path.resolve(args.modules), 'package.json'))('puppeteer-core');
} catch (e) {
  skip(`puppeteer-core is not installed in ${args.modules} (bash web/test/setup.sh BUILD_DIR)`);
}

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures += 1;
    console.log(`FAIL (${browserName}): ${what}`);
  }
}
const same = (a, b) => a === null ? b === null : b !== null && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

// --- Native runs ---------------------------------------------------------------
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixfold-web-test-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// `pixfold NAME NAME.bin` in a folder of its own; console is both streams as
// one file receives them.
function runNative(c, index) {
  const dir = path.join(work, 'native', String(index));
  fs.mkdirSync(path.dirname(path.join(dir, c.name)), { recursive: true });
  fs.writeFileSync(path.join(dir, c.name), c.bytes);
  const run = spawnSync(args.native, [c.name, `${c.name}.bin`], { cwd: dir, encoding: 'buffer' });
  const logFile = path.join(dir, 'console.log');
  const fd = fs.openSync(logFile, 'w');
  spawnSync(args.native, [c.name, path.join(dir, 'again.bin')], { cwd: dir, stdio: ['ignore', fd, fd] });
  fs.closeSync(fd);
  const output = path.join(dir, `${c.name}.bin`);
  return {
    status: run.status,
    stdout: run.stdout.toString('utf8'),
    stderr: run.stderr.toString('utf8'),
    console: fs.readFileSync(logFile, 'utf8').replaceAll(path.join(dir, 'again.bin'), `${c.name}.bin`),
    output: fs.existsSync(output) ? fs.readFileSync(output) : null,
  };
}

// The native build step on case c with the options as the CMake functions
// pass them: the prefix (by default the header's identifier and _), then
// BYTE_ORDER, ALIGN and SECTION where given.
function runNativeStep(c, index, options) {
  const dir = path.join(work, 'step', String(index));
  const out = path.join(dir, 'out');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.dirname(path.join(dir, c.name)), { recursive: true });
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(dir, c.name), c.bytes);
  let prefix = options.prefix ?? options.PREFIX;
  if (prefix === undefined) {
    const header = options.header ?? options.HEADER ?? 'images.h';
    prefix = `${spawnSync(nativeStep, ['--identifier', header], { encoding: 'utf8' }).stdout.trim()}_`;
  }
  const argv = ['--prefix', prefix];
  for (const [key, flag] of [['BYTE_ORDER', '--byte-order'], ['ALIGN', '--align'], ['SECTION', '--section']]) {
    const camel = key.toLowerCase().replace(/_(.)/g, (m, ch) => ch.toUpperCase());
    const value = options[camel] ?? options[key];
    if (value !== undefined) argv.push(flag, String(value));
  }
  const run = spawnSync(nativeStep, [...argv, '--', c.name, out], { cwd: dir, encoding: 'utf8' });
  const written = fs.readdirSync(out);
  const read = (ext) => {
    const f = written.find((w) => w.endsWith(ext));
    return f ? { name: f, text: fs.readFileSync(path.join(out, f), 'utf8') } : null;
  };
  return { status: run.status, stdout: run.stdout, stderr: run.stderr, c: read('.c'), h: read('.h') };
}

// Option sets for embed(), taken in turn; both spellings are accepted.
const embedOptionSets = [
  {},
  { prefix: 'fw_', byteOrder: 'LITTLE_ENDIAN', align: 32 },
  { PREFIX: '', BYTE_ORDER: 'BIG_ENDIAN', ALIGN: 4096, SECTION: '.rodata.pixfold' },
  { header: 'ui images.h', byteOrder: 'LITTLE_ENDIAN' },
];

// The 8-bit value nearest to v * 255 / max.
const expand = (v, max) => Math.round((v * 255) / max);

function expectedPreview(output) {
  const rgba = Buffer.alloc((output.length / 2) * 4);
  for (let i = 0; i < output.length / 2; i++) {
    const v = output.readUInt16BE(2 * i);
    rgba[4 * i] = expand(v >> 11, 31);
    rgba[4 * i + 1] = expand((v >> 5) & 63, 63);
    rgba[4 * i + 2] = expand(v & 31, 31);
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// pixfold's scaling of an 8-bit channel: v / 255 rounded to single
// precision, times the largest value, truncated.
const scale = (v, max) => Math.floor(Math.fround(v / 255) * max);

// RGB565 of 8-bit RGBA pixels, big-endian.
function pack(rgba) {
  const out = Buffer.alloc((rgba.length / 4) * 2);
  for (let i = 0; i < rgba.length / 4; i++) {
    out.writeUInt16BE((scale(rgba[4 * i], 31) << 11) | (scale(rgba[4 * i + 1], 63) << 5) | scale(rgba[4 * i + 2], 31), 2 * i);
  }
  return out;
}

// --- The browsers -------------------------------------------------------------------
const pageUrl = pathToFileURL(path.resolve(args.page)).href;
const cases = makeCases({ samples: path.join(args.source, 'samples'), corpus: args.corpus });
console.log(`${cases.length} cases`);
// A visible reason, which scripts/test.sh lists after the run.
if (cases.corpusMissing) console.log(`SKIP: the corpus cases: ${cases.corpusMissing}`);
const natives = cases.map(runNative);

let browserName = 'Chromium';
await testIn(await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: fs.mkdtempSync(path.join(work, 'profile-')),
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
}), args.screenshot);
// Firefox too where it is installed (Debian's firefox-esr; not in CI).
const firefox = process.env.PIXFOLD_FIREFOX || '/usr/bin/firefox-esr';
if (fs.existsSync(firefox)) {
  browserName = 'Firefox';
  await testIn(await puppeteer.launch({
    browser: 'firefox', executablePath: firefox, headless: true,
    userDataDir: fs.mkdtempSync(path.join(work, 'firefox-')),
  }), null);
} else {
  console.log(`Firefox: not installed (${firefox}), tested in Chromium only`);
}

async function testIn(browser, screenshotFile) {
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 760 });
  const requests = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (url === pageUrl || url.startsWith('blob:') || url.startsWith('data:')) {
      request.continue();
    } else {
      requests.push(url);
      request.abort();
    }
  });
  // The page's own policy blocks requests before they reach the network;
  // an attempt counts as a request all the same.
  await page.evaluateOnNewDocument(() => {
    window.blockedRequests = [];
    document.addEventListener('securitypolicyviolation', (e) => window.blockedRequests.push(e.blockedURI));
  });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.goto(pageUrl);
  await page.evaluate(() => window.pixfold.ready);

  // convert() on every case, against the native run.
  for (const [i, c] of cases.entries()) {
    const expected = natives[i];
    const got = await page.evaluate(async (name, base64) => {
      const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
      const r = await window.pixfold.convert(name, bytes);
      let binary = '';
      if (r.output) for (let j = 0; j < r.output.length; j += 0x8000) binary += String.fromCharCode(...r.output.subarray(j, j + 0x8000));
      return { ...r, output: r.output ? btoa(binary) : null, isBytes: r.output === null || r.output instanceof Uint8Array };
    }, c.name, c.bytes.toString('base64'));
    const label = `${c.name} (${c.why})`;
    check(got.status === expected.status, `${label}: status ${got.status}, native ${expected.status}`);
    check(got.stdout === expected.stdout, `${label}: stdout ${JSON.stringify(got.stdout)}, native ${JSON.stringify(expected.stdout)}`);
    check(got.stderr === expected.stderr, `${label}: stderr ${JSON.stringify(got.stderr)}, native ${JSON.stringify(expected.stderr)}`);
    check(got.isBytes && same(got.output && Buffer.from(got.output, 'base64'), expected.output), `${label}: output bytes differ from native`);
    if (expected.status === 0) {
      const size = /Loaded image, (\d+) x (\d+) pixels/.exec(expected.stdout);
      check(got.width === Number(size[1]) && got.height === Number(size[2]), `${label}: size ${got.width} x ${got.height}`);
    }

    const options = embedOptionSets[i % embedOptionSets.length];
    const step = runNativeStep(c, i, options);
    const sources = await page.evaluate(async (name, base64, o) => {
      const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
      return window.pixfold.embed(name, bytes, o);
    }, c.name, c.bytes.toString('base64'), options);
    const with_ = `${label} with ${JSON.stringify(options)}`;
    check(sources.status === step.status, `${with_}: embed status ${sources.status}, native ${step.status}`);
    check(sources.stdout === step.stdout && sources.stderr === step.stderr,
          `${with_}: embed streams ${JSON.stringify([sources.stdout, sources.stderr])}, native ${JSON.stringify([step.stdout, step.stderr])}`);
    check(sources.c === (step.c && step.c.text), `${with_}: the .c differs from native`);
    check(sources.h === (step.h && step.h.text), `${with_}: the .h differs from native`);
  }

  // A hostile header asks for more memory than WebAssembly has: status 2,
  // and the next file converts as before.
  const hostile = await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
    const r = await window.pixfold.convert('huge.png', bytes);
    return { status: r.status, stdout: r.stdout, output: r.output };
  }, cases.huge.toString('base64'));
  check(hostile.status === 2 && hostile.stdout === 'Failed to allocate memory; aborting.\n' && hostile.output === null,
        `hostile header: ${JSON.stringify(hostile)}`);

  // The file input, with the UI cases: one card each.
  const uiCases = cases.filter((c) => c.ui);
  const uploads = fs.mkdtempSync(path.join(work, 'upload-'));
  const files = uiCases.map((c) => {
    fs.writeFileSync(path.join(uploads, c.name), c.bytes);
    return path.join(uploads, c.name);
  });
  await page.select('#zoom', '2');
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForFunction((n) => document.querySelectorAll('.card[data-state="done"]').length === n,
                             { timeout: 120000 }, uiCases.length);
  for (const c of uiCases) {
    const expected = natives[cases.indexOf(c)];
    const card = await page.evaluate(async (name) => {
      const el = Array.from(document.querySelectorAll('.card')).find((e) => e.dataset.file === name);
      if (!el) return null;
      const pixelsOf = (canvas) => canvas && Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
      const text = async (a) => a && { name: a.getAttribute('download'), text: await (await fetch(a.href)).text() };
      const link = el.querySelector('a.bin');
      let bin = null;
      if (link) {
        const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
        bin = Array.from(bytes);
      }
      return {
        status: el.dataset.status,
        console: el.querySelector('.console').textContent,
        bin,
        download: link && link.getAttribute('download'),
        preview: pixelsOf(el.querySelector('canvas.preview')),
        stored: pixelsOf(el.querySelector('canvas.stored')),
        advice: el.querySelector('.advice') ? el.querySelector('.advice').textContent : null,
        line: el.querySelector('.cmake code') ? el.querySelector('.cmake code').textContent : null,
        c: await text(el.querySelector('a.c')),
        h: await text(el.querySelector('a.h')),
      };
    }, c.name);
    const label = `card ${c.name}`;
    check(card !== null, `${label}: no card with data-file`);
    if (card === null) continue;
    check(card.status === String(expected.status), `${label}: status ${card.status}, native ${expected.status}`);
    check(card.console === expected.console, `${label}: console ${JSON.stringify(card.console)}, native ${JSON.stringify(expected.console)}`);
    check(same(card.bin && Buffer.from(card.bin), expected.output), `${label}: the .bin link's bytes differ from native`);
    if (expected.output !== null) {
      check(card.download === `${c.name}.bin`, `${label}: download name ${card.download}`);
      check(card.preview !== null && same(Buffer.from(card.preview), expectedPreview(expected.output)),
            `${label}: preview pixels are not the expansion of the output`);
      check(card.stored !== null && same(pack(card.stored), expected.output),
            `${label}: the stored picture does not pack to the output`);
      check(card.line === `pixfold_add_images(firmware HEADER images.h IMAGES ${/^[A-Za-z0-9_./+-]+$/.test(c.name) ? c.name : `"${c.name}"`})`,
            `${label}: pixfold_add_images line ${card.line}`);
      const step = runNativeStep(c, `ui-${cases.indexOf(c)}`, {});
      check(JSON.stringify(card.c) === JSON.stringify(step.c), `${label}: the .c link differs from native`);
      check(JSON.stringify(card.h) === JSON.stringify(step.h), `${label}: the .h link differs from native`);
    }
    if (c.advice) check(card.advice !== null && card.advice.includes(c.advice), `${label}: advice ${JSON.stringify(card.advice)}`);
  }

  check(pageErrors.length === 0, `errors in the page: ${pageErrors.join('; ')}`);
  // Options chosen on the page: the links and the line follow them.
  const first = uiCases.find((c) => natives[cases.indexOf(c)].status === 0);
  await page.select('#byte-order', 'LITTLE_ENDIAN');
  await page.select('#align', '32');
  await page.type('#prefix', 'lcd_');
  await page.keyboard.press('Tab');
  await page.waitForFunction((name) => {
    const el = Array.from(document.querySelectorAll('.card')).find((e) => e.dataset.file === name);
    // Each option's change refills the card in turn; the last has all three.
    return el.querySelector('.cmake code').textContent.endsWith(' PREFIX lcd_ BYTE_ORDER LITTLE_ENDIAN ALIGN 32)') &&
           el.querySelector('a.c');
  }, { timeout: 60000 }, first.name);
  const changed = await page.evaluate(async (name) => {
    const el = Array.from(document.querySelectorAll('.card')).find((e) => e.dataset.file === name);
    return { line: el.querySelector('.cmake code').textContent, c: await (await fetch(el.querySelector('a.c').href)).text() };
  }, first.name);
  const changedStep = runNativeStep(first, `options-${browserName}`, { prefix: 'lcd_', byteOrder: 'LITTLE_ENDIAN', align: 32 });
  check(changed.line.endsWith(' PREFIX lcd_ BYTE_ORDER LITTLE_ENDIAN ALIGN 32)'), `options: line ${changed.line}`);
  check(changed.c === changedStep.c.text, 'options: the .c link does not follow the options chosen');

  requests.push(...await page.evaluate(() => window.blockedRequests));
  check(requests.length === 0, `requests left the page: ${requests.join(', ')}`);
  if (screenshotFile) await screenshot(page, screenshotFile, cases);
  console.log(`${browserName}: ${cases.length} cases run`);
} finally {
  await browser.close();
}
}

// The docs' picture: the samples at 4x and one refused file, on a fresh page.
async function screenshot(page, file, cases) {
  await page.reload();
  await page.evaluate(() => window.pixfold.ready);
  const shot = cases.filter((c) => c.shot);
  const dir = path.join(work, 'shot');
  fs.mkdirSync(dir);
  const input = await page.$('#files');
  await page.select('#zoom', '3');
  await input.uploadFile(...shot.map((c) => { fs.writeFileSync(path.join(dir, c.name), c.bytes); return path.join(dir, c.name); }));
  await page.waitForFunction((n) => document.querySelectorAll('.card[data-state="done"]').length === n, {}, shot.length);
  await page.screenshot({ path: file, fullPage: true });
  console.log(`screenshot: ${file}`);
}

console.log(failures === 0 ? 'all cases agree with the native command line' : `${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
