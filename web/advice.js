// What the page says about a file pixfold refused, in one place: the kind
// of file by its first bytes, whether an 8-bit RGB copy can be made, one
// sentence on what to do, and for a picture of a kind pixfold does not take,
// the commands of README's "Preparing images" that make the copy on the
// command line, with the page's default background (white).

import { toBytes } from './bytes.js';

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

function startsWith(bytes, values, at = 0) {
  if (bytes.length < at + values.length) return false;
  return values.every((v, i) => v === null || bytes[at + i] === v);
}
const ascii = (text) => Array.from(text, (ch) => ch.charCodeAt(0));

// The kind of a file by its first bytes: 'png', 'bmp', 'jpeg', 'gif',
// 'webp', or null.
export function sniff(bytes) {
  const b = toBytes(bytes);
  if (startsWith(b, PNG_SIGNATURE)) return 'png';
  if (startsWith(b, ascii('BM'))) return 'bmp';
  if (startsWith(b, [0xff, 0xd8, 0xff])) return 'jpeg';
  if (startsWith(b, ascii('GIF87a')) || startsWith(b, ascii('GIF89a'))) return 'gif';
  if (startsWith(b, ascii('RIFF')) && startsWith(b, ascii('WEBP'), 8)) return 'webp';
  return null;
}

const LABELS = { jpeg: 'JPEG', gif: 'GIF', webp: 'WebP' };

const shell = (s) => (/^[A-Za-z0-9_./+-]+$/.test(s) ? s : `'${s.replace(/'/g, "'\\''")}'`);
const python = (s) => JSON.stringify(s);

// The command-line copy of file as STEM-rgb.EXT, transparent pixels onto
// white as the page's copy does by default.
function commands(file, ext) {
  const base = file.slice(file.lastIndexOf('/') + 1);
  const out = `${base.replace(/\.[^.]*$/, '') || base}-rgb.${ext}`;
  const format = ext === 'png' ? 'PNG24' : 'BMP3';
  return [
    '# ImageMagick',
    `convert ${shell(base)} -background white -alpha remove -alpha off ${ext === 'bmp' ? '-type TrueColor ' : ''}${format}:${shell(out)}`,
    '# Pillow',
    `from PIL import Image; im = Image.open(${python(base)}).convert("RGBA"); ` +
      `Image.alpha_composite(Image.new("RGBA", im.size, "white"), im).convert("RGB").save(${python(out)})`,
  ];
}

// What to tell the user under pixfold's lines for a refused file: name and
// bytes are the file's (its first 16 bytes are enough), lines what pixfold
// printed (standard output and standard error). Returns null when there is
// nothing to add, or { kind, text, canCopy, commands }: kind is 'png-kind'
// or 'bmp-kind' (a picture of a kind pixfold does not take), 'damaged' or
// 'unrecognised'; canCopy says whether an 8-bit RGB copy can be made (by
// libpng for a PNG, else by the browser's decoder); commands, for the two
// kinds, the lines that make the copy on the command line, else null.
export function adviceFor(name, bytes, lines) {
  const data = toBytes(bytes);
  const said = String(lines || '');
  const kind = sniff(data);
  if (/Unsupported PNG bit depth or color type/.test(said)) {
    return { kind: 'png-kind', canCopy: true, commands: commands(String(name), 'png'),
             text: 'pixfold takes 8-bit RGB PNGs only; this one is a palette, grey, alpha or 16-bit PNG.' };
  }
  if (/Unsupported color depth \(must be 24 bpp\)|Palette not supported|Unsupported compression/.test(said)) {
    return { kind: 'bmp-kind', canCopy: true, commands: commands(String(name), 'bmp'),
             text: 'pixfold takes uncompressed 24-bit BMPs only; this one has another depth, a palette or compression.' };
  }
  const refusedAsBmp = /Error (loading|reading) image: /.test(said);
  // A PNG, a BMP or the start of one (an empty file included) that pixfold
  // could not read to its end.
  const partOfPng = data.length < PNG_SIGNATURE.length && startsWith(PNG_SIGNATURE, Array.from(data));
  const partOfBmp = data.length < 2 && startsWith(ascii('BM'), Array.from(data));
  if ((kind === 'png' && /libpng error: /.test(said)) ||
      ((kind === 'bmp' || partOfPng || partOfBmp) && refusedAsBmp)) {
    return { kind: 'damaged', canCopy: false, commands: null, text: 'the file ends early or is damaged: export it again.' };
  }
  if (kind !== 'png' && kind !== 'bmp' && /Error loading image: (Not a BMP file|Strange BMP header)/.test(said)) {
    const label = LABELS[kind];
    return {
      kind: 'unrecognised',
      canCopy: Boolean(label),
      commands: null,
      text: label ? `this is not a BMP or PNG but a ${label}: the browser can decode it into an 8-bit RGB copy.`
                  : 'this is not a BMP or PNG.',
    };
  }
  return null;
}
