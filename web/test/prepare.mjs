// The 8-bit RGB copy of a refused picture (window.pixfold.prepare) against
// ImageMagick, and the advice under pixfold's lines
// (pixfold.adviceFor), for web/test/browser.mjs:
//
// - PNGs of every kind pixfold refuses, composited onto white and another
//   colour, and with alpha dropped: the copy's pixels equal those of
//   `convert IN -background C -alpha remove -alpha off PNG24:OUT` (or
//   `convert IN -alpha off PNG24:OUT`), and the page's pixfold gives from the
//   copy the bytes the native pixfold gives from ImageMagick's;
// - GIF, WebP, JPEG and BMPs pixfold refuses, decoded by the browser: an
//   8-bit RGB PNG that pixfold accepts, equal to ImageMagick's for GIF and
//   the BMPs, close to it for lossless WebP (browsers keep pixels
//   premultiplied, which rounds the colour of translucent ones);
// - the advice for damaged, unrecognised and refused files, and a card
//   converted through its copy.
//
// The fixtures are made here, with ImageMagick where a format needs an
// encoder; without ImageMagick the cases are skipped with a SKIP line.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { png, chunk } from './cases.mjs';

const PNG_ADVICE = 'pixfold takes 8-bit RGB PNGs only';
const DAMAGED = 'the file ends early or is damaged: export it again';
const NOT_OURS = 'this is not a BMP or PNG';

// Deterministic noise for samples.
function noise(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    return s >>> 8;
  };
}

const u16 = (values) => {
  const b = Buffer.alloc(values.length * 2);
  values.forEach((v, i) => b.writeUInt16BE(v, 2 * i));
  return b;
};

// The PNGs, each with the backgrounds it is copied onto (null: alpha dropped).
function pngCases() {
  const next = noise(19);
  const alphas16 = [0, 1, 128, 257, 32768, 65278, 65534, 65535];
  const samples16 = [0, 1, 127, 128, 255, 256, 257, 32767, 32896, 65278, 65534, 65535];
  const palette = Buffer.from(Array.from({ length: 256 * 3 }, (_, i) => (i * 53 + 7) & 255));
  const alphas = [0, 1, 128, 254, 255];
  return [
    // Every 8-bit value at every alpha: red x, green 255 - x, blue 7x, alpha y.
    { name: 'rgba every value.png', backgrounds: ['#ffffff', '#336699', '#000000', null],
      bytes: png(256, 256, 6, 8, (y) => Buffer.from(Array.from({ length: 256 * 4 }, (_, i) => {
        const x = i >> 2;
        return [x, 255 - x, (x * 7) & 255, y][i & 3];
      }))) },
    { name: 'rgba 16-bit.png', backgrounds: ['#ffffff', '#336699', null],
      bytes: png(64, 64, 6, 16, (y) => u16(Array.from({ length: 64 * 4 }, (_, i) => {
        const x = i >> 2;
        if ((i & 3) === 3) return alphas16[(x + y) % alphas16.length];
        return (x + y) % 3 === 0 ? samples16[(x * 3 + (i & 3) + y) % samples16.length] : next() & 0xffff;
      }))) },
    // Every 16-bit value once in each channel.
    { name: 'rgb 16-bit.png', backgrounds: ['#ffffff'],
      bytes: png(256, 256, 2, 16, (y) => u16(Array.from({ length: 256 * 3 }, (_, i) => {
        const v = y * 256 + Math.floor(i / 3);
        return [v, v ^ 0x5555, 65535 - v][i % 3];
      }))) },
    { name: 'palette trns.png', backgrounds: ['#ffffff', '#336699', null],
      bytes: png(16, 16, 3, 8, (y) => Buffer.from(Array.from({ length: 16 }, (_, x) => y * 16 + x)),
                 [chunk('PLTE', palette), chunk('tRNS', Buffer.from(Array.from({ length: 256 }, (_, i) => alphas[i % 5])))]) },
    { name: 'palette 2-bit.png', backgrounds: ['#ffffff'],
      bytes: png(9, 4, 3, 2, (y) => Buffer.from([0x1b ^ y, 0xe4, 0x40 * y]), [chunk('PLTE', palette.subarray(0, 12))]) },
    { name: 'grey.png', backgrounds: ['#ffffff'],
      bytes: png(256, 2, 0, 8, (y) => Buffer.from(Array.from({ length: 256 }, (_, x) => x ^ (y * 85)))) },
    { name: 'grey 1-bit.png', backgrounds: ['#ffffff'],
      bytes: png(13, 3, 0, 1, (y) => Buffer.from([0xa5 ^ y, 0x3c])) },
    { name: 'grey 16-bit.png', backgrounds: ['#ffffff'],
      bytes: png(256, 256, 0, 16, (y) => u16(Array.from({ length: 256 }, (_, x) => y * 256 + x))) },
    // Every grey at every alpha; ImageMagick keeps a grey picture grey, so
    // only grey backgrounds are compared with it (see the next table).
    { name: 'grey alpha.png', backgrounds: ['#ffffff', '#000000', '#808080', null],
      bytes: png(256, 256, 4, 8, (y) => Buffer.from(Array.from({ length: 512 }, (_, i) => (i & 1 ? y : i >> 1)))) },
    { name: 'grey alpha 16-bit.png', backgrounds: ['#ffffff', null],
      bytes: png(32, 32, 4, 16, (y) => u16(Array.from({ length: 64 }, (_, i) => (i & 1 ? alphas16[(i + y) % 8] : next() & 0xffff)))) },
    { name: 'grey trns.png', backgrounds: ['#ffffff', null],
      bytes: png(256, 1, 0, 8, () => Buffer.from(Array.from({ length: 256 }, (_, x) => x)), [chunk('tRNS', Buffer.from([0, 128]))]) },
    { name: 'rgb trns.png', backgrounds: ['#336699', null],
      bytes: png(4, 2, 2, 8, () => Buffer.from([10, 20, 30, 10, 20, 31, 10, 20, 30, 0, 0, 0]),
                 [chunk('tRNS', Buffer.from([0, 10, 0, 20, 0, 30]))]) },
    { name: 'rgb.png', backgrounds: ['#ffffff'],
      bytes: png(7, 5, 2, 8, (y) => Buffer.from(Array.from({ length: 21 }, (_, i) => (i * 37 + y * 11) & 255))) },
  ];
}

export async function testPrepare(page, { check, work, native }) {
  if (spawnSync('convert', ['-version']).status !== 0) {
    console.log('SKIP: the 8-bit RGB copy\'s cases: no ImageMagick (convert; Debian package imagemagick)');
    return;
  }
  const dir = path.join(work, `prepare-${Date.now()}`);
  fs.mkdirSync(dir);
  const file = (name) => path.join(dir, name);
  const convert = (...argv) => execFileSync('convert', argv, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
  // 8-bit RGB samples of a picture, as ImageMagick reads it.
  const rgb = (f) => convert(f, '-depth', '8', 'rgb:-');
  const imCopy = (input, background, output) => (background === null
    ? convert(input, '-alpha', 'off', `PNG24:${output}`)
    : convert(input, '-background', background, '-alpha', 'remove', '-alpha', 'off', `PNG24:${output}`));
  const nativeConvert = (f) => {
    const run = spawnSync(native, [f, `${f}.bin`]);
    return { status: run.status, output: fs.existsSync(`${f}.bin`) ? fs.readFileSync(`${f}.bin`) : null };
  };

  async function prepare(name, bytes, options) {
    const r = await page.evaluate(async (n, base64, o) => {
      const data = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
      const text = (bytes) => {
        let binary = '';
        for (let j = 0; j < bytes.length; j += 0x8000) binary += String.fromCharCode(...bytes.subarray(j, j + 0x8000));
        return btoa(binary);
      };
      const copy = await window.pixfold.prepare(n, data, o);
      const converted = copy.png && await window.pixfold.convert(copy.name, copy.png);
      return { ...copy, png: copy.png && text(copy.png), isBytes: copy.png instanceof Uint8Array,
               converted: converted && { status: converted.status, output: converted.output && text(converted.output) } };
    }, name, Buffer.from(bytes).toString('base64'), options);
    return { ...r, png: r.png && Buffer.from(r.png, 'base64'),
             converted: r.converted && { ...r.converted, output: r.converted.output && Buffer.from(r.converted.output, 'base64') } };
  }

  // An 8-bit RGB PNG: its colour type and depth in IHDR.
  const isRgb8 = (bytes) => bytes !== null && bytes.length > 26 && bytes[24] === 8 && bytes[25] === 2;
  const largest = (a, b) => a.reduce((m, v, i) => Math.max(m, Math.abs(v - b[i])), 0);

  // --- PNGs, by libpng, against ImageMagick ------------------------------------
  let index = 0;
  for (const c of pngCases()) {
    fs.writeFileSync(file(c.name), c.bytes);
    for (const background of c.backgrounds) {
      const label = `copy of ${c.name} ${background === null ? 'with alpha dropped' : `onto ${background}`}`;
      const copy = await prepare(c.name, c.bytes, { background });
      check(copy.status === 0 && copy.stderr === '' && copy.isBytes && isRgb8(copy.png) && copy.decoder === 'libpng',
            `${label}: status ${copy.status}, ${JSON.stringify(copy.stderr)}, decoder ${copy.decoder}`);
      if (copy.png === null) continue;
      const mine = file(`copy-${index}.png`);
      const theirs = file(`im-${index}.png`);
      index += 1;
      fs.writeFileSync(mine, copy.png);
      imCopy(file(c.name), background, theirs);
      check(rgb(mine).equals(rgb(theirs)), `${label}: pixels differ from ImageMagick's`);
      const expected = nativeConvert(theirs);
      check(expected.status === 0 && copy.converted.status === 0 && copy.converted.output.equals(expected.output),
            `${label}: pixfold's conversion differs from the native one of ImageMagick's copy`);
    }
  }
  // An interlaced PNG, written by ImageMagick.
  convert(file('rgba every value.png'), '-interlace', 'PNG', `PNG32:${file('interlaced.png')}`);
  {
    const copy = await prepare('interlaced.png', fs.readFileSync(file('interlaced.png')), { background: '#336699' });
    fs.writeFileSync(file('interlaced-copy.png'), copy.png || '');
    imCopy(file('interlaced.png'), '#336699', file('interlaced-im.png'));
    check(copy.status === 0 && rgb(file('interlaced-copy.png')).equals(rgb(file('interlaced-im.png'))),
          'copy of an interlaced PNG: pixels differ from ImageMagick\'s');
  }
  // A grey picture onto a colour: ImageMagick gives a grey background (it
  // keeps the picture grey); the copy takes the colour asked for, with the
  // same formula, per channel.
  {
    const composite = (c, a, b) => Math.floor(Math.floor((2 * (c * 257 * a * 257 + b * 257 * (65535 - a * 257)) + 65535) / 131070) / 257);
    const copy = await prepare('grey alpha.png', pngCases().find((c) => c.name === 'grey alpha.png').bytes, { background: '#336699' });
    fs.writeFileSync(file('grey-colour.png'), copy.png || '');
    const got = rgb(file('grey-colour.png'));
    let wrong = 0;
    for (let y = 0; y < 256; y++) {
      for (let x = 0; x < 256; x++) {
        [0x33, 0x66, 0x99].forEach((b, k) => { if (got[(y * 256 + x) * 3 + k] !== composite(x, y, b)) wrong += 1; });
      }
    }
    check(copy.status === 0 && wrong === 0, `copy of grey alpha.png onto #336699: ${wrong} samples differ from the formula`);
  }
  // An interlaced PNG needs all its rows at once: one that declares more
  // than WebAssembly holds ends with pixfold's line and status 2, and the
  // next copy is made as before.
  {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(46000);
    header.writeUInt32BE(46000, 4);
    header.set([8, 6, 0, 0, 1], 8);
    const huge = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', Buffer.from([120, 156]))]);
    const copy = await prepare('huge.png', huge, {});
    check(copy.status === 2 && copy.stderr === 'Failed to allocate memory; aborting.\n' && copy.png === null,
          `copy of a PNG declaring 46000 x 46000 interlaced pixels: ${JSON.stringify(copy)}`);
    const next = await prepare('grey.png', pngCases().find((c) => c.name === 'grey.png').bytes, {});
    check(next.status === 0, `a copy after memory ran out: status ${next.status}`);
  }
  const rejected = await page.evaluate(() => window.pixfold.prepare('a.png', new Uint8Array(0), { background: 'red' })
    .then(() => 'resolved', (e) => e.name));
  check(rejected === 'TypeError', `prepare with background 'red': ${rejected}, not a TypeError`);

  // --- Other formats, by the browser ---------------------------------------------
  // Sources: an RGBA picture whose alpha is 0 or 255 (GIF keeps no more), a
  // translucent one, and an opaque gradient.
  fs.writeFileSync(file('cutout.png'), png(24, 16, 6, 8, (y) => Buffer.from(Array.from({ length: 24 * 4 }, (_, i) => {
    const x = i >> 2;
    return (i & 3) === 3 ? ((x + y) % 4 === 0 ? 0 : 255) : [x * 10, y * 15, (x * y) & 255][i & 3];
  }))));
  fs.writeFileSync(file('translucent.png'), png(64, 64, 6, 8, (y) => Buffer.from(Array.from({ length: 64 * 4 }, (_, i) => {
    const x = i >> 2;
    return (i & 3) === 3 ? [0, 1, 128, 254, 255, y * 4][x % 6] : [x * 4, y * 4, 255 - x * 4][i & 3];
  }))));
  fs.writeFileSync(file('gradient.png'), png(40, 30, 2, 8, (y) => Buffer.from(Array.from({ length: 120 }, (_, i) => [i * 2, y * 8, 200 - i][i % 3]))));
  convert(file('cutout.png'), file('logo.gif'));
  convert(file('translucent.png'), '-define', 'webp:lossless=true', file('logo.webp'));
  convert(file('gradient.png'), '-quality', '90', file('photo.jpg'));
  convert(file('gradient.png'), '-type', 'Palette', `BMP3:${file('palette.bmp')}`);
  convert(file('gradient.png'), '-type', 'Palette', '-compress', 'RLE', `BMP3:${file('rle.bmp')}`);
  convert(file('translucent.png'), `BMP:${file('alpha.bmp')}`);
  // [file, backgrounds, largest difference allowed from ImageMagick's copy (null: not compared)]
  const decoded = [
    ['logo.gif', ['#ffffff', '#336699'], 0],
    ['palette.bmp', ['#ffffff', null], 0],
    ['rle.bmp', ['#ffffff'], 0],
    ['logo.webp', ['#ffffff', '#336699'], 2],
    ['alpha.bmp', ['#ffffff'], 2],
    ['photo.jpg', ['#ffffff'], null],
  ];
  for (const [name, backgrounds, tolerance] of decoded) {
    const bytes = fs.readFileSync(file(name));
    for (const background of backgrounds) {
      const label = `copy of ${name} ${background === null ? 'with alpha dropped' : `onto ${background}`}`;
      const copy = await prepare(name, bytes, { background });
      check(copy.status === 0 && copy.decoder === 'browser' && isRgb8(copy.png) && copy.converted.status === 0,
            `${label}: status ${copy.status}, ${JSON.stringify(copy.stderr)}, decoder ${copy.decoder}, pixfold's status ${copy.converted && copy.converted.status}`);
      if (copy.png === null) continue;
      const mine = file(`browser-${index}.png`);
      const theirs = file(`browser-im-${index}.png`);
      index += 1;
      fs.writeFileSync(mine, copy.png);
      check(nativeConvert(mine).status === 0, `${label}: the native pixfold refuses the copy`);
      if (tolerance === null) continue;
      imCopy(file(name), background, theirs);
      const [a, b] = [rgb(mine), rgb(theirs)];
      const difference = a.length === b.length ? largest(a, b) : Infinity;
      check(difference <= tolerance, `${label}: differs from ImageMagick's by up to ${difference} (allowed ${tolerance})`);
    }
  }

  // --- Advice -------------------------------------------------------------------
  const truncated = fs.readFileSync(file('gradient.png'));
  const crc = Buffer.from(pngCases().find((c) => c.name === 'rgb.png').bytes);
  crc[crc.length - 20] ^= 0x55;
  const accepted = fs.readFileSync(file('gradient.png'));
  convert(file('gradient.png'), `BMP3:${file('whole.bmp')}`);
  const wholeBmp = fs.readFileSync(file('whole.bmp'));
  // [name, bytes, kind (null: no advice), text it includes, copy offered]
  const advice = [
    ['cut.png', truncated.subarray(0, truncated.length / 2), 'damaged', DAMAGED, false],
    ['bad crc.png', crc, 'damaged', DAMAGED, false],
    ['signature.png', truncated.subarray(0, 5), 'damaged', DAMAGED, false],
    ['empty.png', Buffer.alloc(0), 'damaged', DAMAGED, false],
    ['short.bmp', wholeBmp.subarray(0, wholeBmp.length - 100), 'damaged', DAMAGED, false],
    ['header.bmp', wholeBmp.subarray(0, 20), 'damaged', DAMAGED, false],
    ['photo.jpg', fs.readFileSync(file('photo.jpg')), 'unrecognised', NOT_OURS, true],
    ['logo.gif', fs.readFileSync(file('logo.gif')), 'unrecognised', NOT_OURS, true],
    ['logo.webp', fs.readFileSync(file('logo.webp')), 'unrecognised', NOT_OURS, true],
    ['notes.txt', Buffer.from('not a picture at all\n'), 'unrecognised', NOT_OURS, false],
    ['grey.png', pngCases().find((c) => c.name === 'grey.png').bytes, 'png-kind', PNG_ADVICE, true],
    ['palette.bmp', fs.readFileSync(file('palette.bmp')), 'bmp-kind', 'pixfold takes uncompressed 24-bit BMPs only', true],
    ['rle.bmp', fs.readFileSync(file('rle.bmp')), 'bmp-kind', 'pixfold takes uncompressed 24-bit BMPs only', true],
    ['gradient.png', accepted, null, null, false],
  ];
  for (const [name, bytes, kind, text, canCopy] of advice) {
    const got = await page.evaluate(async (n, base64) => {
      const data = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
      const r = await window.pixfold.convert(n, data);
      return window.pixfold.adviceFor(n, data, r.stdout + r.stderr);
    }, name, Buffer.from(bytes).toString('base64'));
    const label = `advice for ${name}`;
    if (kind === null) {
      check(got === null, `${label}: ${JSON.stringify(got)}, expected none`);
    } else {
      check(got !== null && got.kind === kind && got.text.includes(text) && got.canCopy === canCopy,
            `${label}: ${JSON.stringify(got)}, expected ${kind} with ${JSON.stringify(text)}, copy ${canCopy}`);
    }
  }

  // --- The card: advice under pixfold's lines, and the copy as a card ------------
  fs.writeFileSync(file('cut.png'), truncated.subarray(0, truncated.length / 2));
  const input = await page.$('#files');
  await input.uploadFile(file('photo.jpg'), file('cut.png'));
  const card = (name) => `Array.from(document.querySelectorAll('.card')).find((e) => e.dataset.file === ${JSON.stringify(name)})`;
  // The JPEG is converted in its card through its copy, decoded by the
  // browser; the damaged PNG stays refused, with one sentence on what to do.
  await page.waitForFunction(`${card('photo.jpg')}?.dataset.state === 'done' && ${card('cut.png')}?.dataset.state === 'refused'`, { timeout: 60000 });
  const texts = await page.evaluate(`[${card('photo.jpg')}.textContent, ${card('cut.png')}.textContent, ${card('photo.jpg')}.dataset.copy]`);
  check(texts[0].includes('Not a BMP file') && texts[0].includes(NOT_OURS) && texts[0].includes('decoded by the browser') && texts[2] === 'photo-rgb.png',
        `card photo.jpg: ${JSON.stringify(texts[0])} (${texts[2]})`);
  check(texts[1].includes('libpng error') && texts[1].includes(DAMAGED) && !texts[1].includes('copy'),
        `card cut.png: ${JSON.stringify(texts[1])}`);
}
