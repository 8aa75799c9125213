// The table of files the page's tests run, each against the native command
// line: { name, bytes, why, ui (also chosen through the file input), advice
// (text the refused card must show), shot (in the docs' screenshot) }.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

// A PNG of width x height, colour type and bit depth, its rows from row(y)
// (bytes without the filter byte).
export function png(width, height, colourType, depth, row, extra = []) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = depth;
  ihdr[9] = colourType;
  const raw = [];
  for (let y = 0; y < height; y++) raw.push(Buffer.from([0]), row(y));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    ...extra,
    chunk('IDAT', zlib.deflateSync(Buffer.concat(raw))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const rgbRow = (width) => (y) => Buffer.from(Array.from({ length: width * 3 }, (_, i) => (i * 37 + y * 11) & 255));

// A BMP of width x height at bits per pixel, rows of pattern bytes.
function bmp(width, height, bits, { rows = height } = {}) {
  const stride = Math.ceil((width * bits) / 32) * 4;
  const header = Buffer.alloc(54);
  header.write('BM');
  header.writeUInt32LE(54 + stride * height, 2);
  header.writeUInt32LE(54, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(width, 18);
  header.writeInt32LE(height, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(bits, 28);
  const pixels = Buffer.alloc(stride * rows);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 29 + 7) & 255;
  return Buffer.concat([header, pixels]);
}

function listImages(dir, prefix = '') {
  const found = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) found.push(...listImages(path.join(dir, entry.name), rel));
    else if (/\.(bmp|png)$/i.test(entry.name)) found.push(rel);
  }
  return found;
}

const PNG_ADVICE = 'PNG24:';
const BMP_ADVICE = 'BMP3:';

export function makeCases({ samples, corpus }) {
  const cases = [];
  const add = (name, bytes, why, extra = {}) => cases.push({ name, bytes: Buffer.from(bytes), why, ...extra });

  for (const name of listImages(samples)) {
    add(name, fs.readFileSync(path.join(samples, name)), 'sample', { ui: true, shot: true });
  }
  const sample = fs.readFileSync(path.join(samples, 'gradient.png'));
  add('ñandú splash 2.png', sample, 'spaces and non-ASCII characters', { ui: true });
  add('art work/été 1.bmp', fs.readFileSync(path.join(samples, 'gradient.bmp')), 'a folder in the name');

  // Made here: what pixfold refuses, and damaged files.
  add('grey.png', png(5, 3, 0, 8, () => Buffer.from([1, 2, 3, 4, 5])), 'grey PNG', { ui: true, advice: PNG_ADVICE, shot: true });
  add('palette.png', png(2, 2, 3, 8, () => Buffer.from([0, 0]), [chunk('PLTE', Buffer.from([255, 0, 0]))]),
      'palette PNG', { advice: PNG_ADVICE });
  add('alpha.png', png(2, 2, 6, 8, () => Buffer.alloc(8, 200)), 'RGBA PNG', { advice: PNG_ADVICE });
  add('deep.png', png(2, 2, 2, 16, () => Buffer.alloc(12, 9)), '16-bit PNG', { advice: PNG_ADVICE });
  add('odd width.png', png(7, 5, 2, 8, rgbRow(7)), '8-bit RGB PNG, odd width', { ui: true });
  const damaged = png(6, 4, 2, 8, rgbRow(6));
  damaged[damaged.length - 20] ^= 0x55;
  add('bad crc.png', damaged, 'damaged IDAT', { ui: true });
  add('cut.png', png(16, 16, 2, 8, rgbRow(16)).subarray(0, 60), 'truncated PNG');
  add('32-bit.bmp', bmp(3, 2, 32), '32-bit BMP', { ui: true, advice: BMP_ADVICE });
  add('8-bit.bmp', bmp(3, 2, 8), '8-bit BMP', { advice: BMP_ADVICE });
  add('odd.bmp', bmp(5, 3, 24), '24-bit BMP with row padding');
  add('short.bmp', bmp(5, 3, 24, { rows: 1 }), 'BMP cut short', { ui: true });
  add('empty.bmp', Buffer.alloc(0), 'empty file');
  add('notes.png', Buffer.from('not a picture\n'), 'text');

  if (corpus && fs.existsSync(corpus)) {
    for (const name of listImages(corpus)) add(name, fs.readFileSync(path.join(corpus, name)), 'corpus');
    for (const name of ['pngsuite/basn2c08.png', 'pngsuite/basi2c08.png', 'pngsuite/basn3p08.png']) {
      const file = path.join(corpus, name);
      if (fs.existsSync(file)) add(path.basename(name), fs.readFileSync(file), 'corpus, through the page', { ui: true });
    }
  } else {
    cases.corpusMissing = `no corpus at ${corpus || '(none given)'}`;
  }

  // More pixels than WebAssembly's 4 GiB hold, in a few hundred bytes.
  cases.huge = png(40000, 40000, 2, 8, () => Buffer.alloc(0)).subarray(0, 60);
  // A 12-MP picture cut off halfway: its run fills tens of MB of memory with
  // pixels, then is refused, leaving that memory dirty for the next run.
  const whole = png(4000, 3000, 2, 8, () => Buffer.alloc(4000 * 3, 0xa5));
  cases.dirty = whole.subarray(0, Math.floor(whole.length / 2));
  return cases;
}

// A noisy 8-bit RGB PNG of width x height, like a photo to its inflater:
// little to compress, every row filter in turn (none, sub, up, average,
// Paeth), so that the decoder's work is a real picture's.
export function noisyPng(width, height) {
  let x = 0x9e3779b9;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    row[0] = y % 5;
    for (let i = 1; i < row.length; i++) {
      x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
      // Mostly small steps, as in a photo: the filters then matter.
      row[i] = (x & 0x0f) + ((i * 7 + y) & 0x70);
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows), { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
