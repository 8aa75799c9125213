// The 8-bit RGB copy of a picture pixfold refuses for its kind.
//
// A PNG is copied by pixfold-prepare (prepare.cpp) with libpng; anything
// else (a BMP of another kind, JPEG, GIF, WebP) is decoded by the browser,
// then written by the same program from its RGBA pixels, so that every copy
// has one encoder and one compositing rule: ImageMagick's (see docs/web.md).
// Each copy gets a fresh WebAssembly instance, dropped when it ends.
//
// Plain functions with no reference to the page, run in the page's worker
// (where OffscreenCanvas decodes).
import { toBytes } from './bytes.js';
import { sniff } from './advice.js';
import { memoryPool, freshInstance, KEEP_LIMIT } from './runner.js';

// The program's arguments for options.background: '#rrggbb' composites
// onto that colour, null drops alpha, undefined is white.
function backgroundArguments(options) {
  const background = options && options.background !== undefined ? options.background : '#ffffff';
  if (background === null) return ['--drop-alpha'];
  const hex = /^#?([0-9a-fA-F]{6})$/.exec(String(background));
  if (!hex) throw new TypeError(`background must be '#rrggbb' or null, not ${JSON.stringify(background)}`);
  return ['--background', hex[1]];
}

// The copy's name: STEM-rgb.png, as the README's commands name it.
function copyName(name) {
  const base = String(name).slice(String(name).lastIndexOf('/') + 1);
  return `${base.replace(/\.[^.]*$/, '') || base}-rgb.png`;
}

// Decodes bytes with the browser's own decoder, without colour management
// and with alpha as stored: { width, height, rgba }.
async function decodeInBrowser(bytes) {
  if (typeof createImageBitmap !== 'function') throw new Error('no image decoder here');
  const bitmap = await createImageBitmap(new Blob([bytes]),
                                         { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  try {
    const { width, height } = bitmap;
    const canvas = typeof OffscreenCanvas === 'function'
      ? new OffscreenCanvas(width, height)
      : Object.assign(document.createElement('canvas'), { width, height });
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error(`no canvas of ${width} x ${height} pixels`);
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, width, height).data;
    return { width, height, rgba: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
  } finally {
    bitmap.close();
  }
}

// program: { factory, wasm } for pixfold-prepare, as the page inlines it
// (wasm a Uint8Array or base64 text), or { factory, module } with the
// module already compiled (the page's worker).
function createPreparer(program) {
  const compiled = program.module instanceof WebAssembly.Module
    ? Promise.resolve(program.module) : WebAssembly.compile(toBytes(program.wasm));
  const decoder = new TextDecoder('utf-8');

  // Runs the program once on input: { status, stdout, stderr, output }.
  // instances counts the runs, for the page's count of runs.
  // Each run's instance is fresh, over the last run's memory cleared
  // (runner.js).
  let instances = 0;
  const memories = memoryPool(KEEP_LIMIT);
  async function run(argv, input) {
    const module = await compiled;
    instances += 1;
    const ran = { key: 'prepare', memory: memories.take('prepare') };
    const streams = { stdout: [], stderr: [] };
    const collect = (stream) => (c) => { if (c !== null && c !== undefined) streams[stream].push(c & 255); };
    const instance = await freshInstance(program.factory, module, ran, collect);
    instance.FS.writeFile('/in', input, { canOwn: true });
    const status = instance.callMain([...argv, '/in', '/out.png']);
    memories.give(ran);
    const output = instance.FS.analyzePath('/out.png').exists ? instance.FS.readFile('/out.png') : null;
    const text = (bytes) => decoder.decode(Uint8Array.from(bytes));
    return { status, stdout: text(streams.stdout), stderr: text(streams.stderr), output };
  }

  // The copy of name (bytes) as an 8-bit RGB PNG: a promise of
  // { status, stderr, png, width, height, decoder, name }. png is the
  // copy's bytes (null unless status is 0), decoder 'libpng' or 'browser',
  // name the copy's file name (STEM-rgb.png).
  async function prepare(name, bytes, options) {
    const args = backgroundArguments(options);
    const data = toBytes(bytes);
    const result = (r, decoderName) => {
      const png = r.status === 0 ? r.output : null;
      const view = png && new DataView(png.buffer, png.byteOffset, png.byteLength);
      return {
        status: r.status,
        // Memory running out is reported on standard output, as pixfold does.
        stderr: r.stdout + r.stderr,
        png,
        width: view ? view.getUint32(16) : null,
        height: view ? view.getUint32(20) : null,
        decoder: decoderName,
        name: copyName(name),
      };
    };
    if (sniff(data) === 'png') return result(await run(args, data), 'libpng');
    let picture;
    try {
      picture = await decodeInBrowser(data);
    } catch (e) {
      const why = (e && e.message) || String(e);
      return result({ status: 1, stdout: '', stderr: `The browser could not decode ${name}: ${why}\n`, output: null }, 'browser');
    }
    return result(await run([...args, '--rgba', String(picture.width), String(picture.height)], picture.rgba), 'browser');
  }

  return { ready: compiled.then(() => undefined), prepare, instances: () => instances };
}

export { createPreparer, copyName };
