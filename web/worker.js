// The page's worker: every run of pixfold's programs happens here, off the
// page's main thread, so that a large picture never freezes the page. The
// page (page.js) sends the compiled modules once, then one job at a time;
// each job's runs get fresh instances (runner.js) over recycled memory.
// assemble.mjs bundles it with the emscripten factories (program:KEY) and
// fflate (for the ZIP) into the worker's source.
import * as fflate from 'fflate';
import createPixfoldCli from 'program:cli';
import createPixfoldEmbed from 'program:embed';
import createPixfoldPrepare from 'program:prepare';
import { createPixfold, expandRgb565, storedRgba, embedOptions, sourceOptions } from './runner.js';
import { createPreparer } from './prepare.js';

(function () {
  let runner = null;
  let preparer = null;
  const decoder = new TextDecoder('utf-8');

  // Canvases above this many pixels fail in some browsers; the bytes are still offered.
  const maxPreviewPixels = 1 << 26;

  async function bytesOf(data) {
    if (data instanceof Blob) return new Uint8Array(await data.arrayBuffer());
    return data;
  }

  // A picture for the page to show: RGBA pixels as bitmaps of strips of
  // rows, about half a million pixels each. The page shows one strip a task: a
  // whole 12-MP bitmap would hold its thread for hundreds of milliseconds.
  async function bitmap(rgba, width, height) {
    const data = new ImageData(rgba, width, height);
    const rows = Math.max(1, Math.floor((1 << 19) / width));
    const strips = [];
    for (let y = 0; y < height; y += rows) {
      strips.push(await createImageBitmap(data, 0, y, width, Math.min(rows, height - y)));
    }
    return { width, height, strips };
  }

  function baseName(name) {
    return name.slice(name.lastIndexOf('/') + 1);
  }

  // The .bin in the byte order asked: pixfold's own bytes for big-endian,
  // else the step program's raw mode.
  async function rawBytes(name, bytes, byteOrder) {
    const r = await runner.step(['--raw', '--byte-order', byteOrder, '--', name, '/raw.bin'], { [name]: bytes }, ['/raw.bin']);
    return { ...r, bytes: r.files['/raw.bin'] };
  }

  // The .c and .h of one picture named id, with the chosen options.
  async function sources(name, bytes, options, id) {
    const o = embedOptions(options || {});
    const r = await runner.step([...sourceOptions(o), '--', name, '/out', id], { [name]: bytes }, ['/out/']);
    const files = Object.entries(r.files).map(([path, data]) => ({ name: path.slice('/out/'.length), text: decoder.decode(data) }));
    return { status: r.status, stdout: r.stdout, stderr: r.stderr, files };
  }

  // The umbrella header for images ([file name, identifier] pairs).
  async function umbrella(header, images, options) {
    const o = embedOptions(options || {});
    const argv = ['--umbrella', `/out/${o.header}`];
    if (o.byteOrder !== undefined) argv.push('--byte-order', o.byteOrder);
    if (o.lvgl !== undefined) argv.push('--lvgl', o.lvgl);
    argv.push('--');
    for (const [name, id] of images) argv.push(baseName(name), id);
    const r = await runner.step(argv, {}, ['/out/']);
    const file = r.files[`/out/${o.header}`];
    return { status: r.status, stdout: r.stdout, stderr: r.stderr, name: o.header, text: file ? decoder.decode(file) : null };
  }

  const jobs = {
    async convert({ name, bytes }) {
      const r = await runner.convert(name, await bytesOf(bytes));
      return { status: r.status, stdout: r.stdout, stderr: r.stderr, output: r.output, width: r.width, height: r.height };
    },

    // A card: one run of pixfold gives its lines, its .bin and both pictures.
    async card({ name, file }) {
      const before = runner.instances();
      const r = await runner.convert(name, await bytesOf(file), { stored: true });
      const result = {
        runs: runner.instances() - before,
        status: r.status, stdout: r.stdout, stderr: r.stderr, console: r.console, width: r.width, height: r.height,
        bin: r.output && new Blob([r.output], { type: 'application/octet-stream' }),
        preview: null, stored: null,
      };
      try {
        if (r.output && r.width * r.height <= maxPreviewPixels) {
          result.preview = await bitmap(expandRgb565(r.output, r.width, r.height), r.width, r.height);
          if (r.stored) result.stored = await bitmap(storedRgba(r.stored.pixels, r.stored.width, r.stored.height), r.stored.width, r.stored.height);
        }
      } finally {
        // The picture as stored was a view of the run's memory.
        r.release();
      }
      return result;
    },

    // A picture of RGB565 bytes (a .bin), as the preview expands them.
    async view({ bin, width, height, littleEndian, swapRedBlue }) {
      const bytes = await bytesOf(bin);
      return bitmap(expandRgb565(bytes, width, height, { littleEndian, swapRedBlue }), width, height);
    },

    // The 8-bit RGB copy of a file refused for its kind (prepare.js).
    async prepare({ name, bytes, options }) {
      const r = await preparer.prepare(name, await bytesOf(bytes), options);
      return { status: r.status, stderr: r.stderr, png: r.png, decoder: r.decoder, name: r.name, width: r.width, height: r.height };
    },

    async embed({ name, bytes, options }) {
      const r = await runner.embed(name, await bytesOf(bytes), options);
      return { status: r.status, stdout: r.stdout, stderr: r.stderr, c: r.c, h: r.h };
    },

    async identifiers({ names, prefix, header }) {
      const ids = [];
      for (const name of names) {
        const r = await runner.identifier(name, prefix, header);
        ids.push(r.identifier === null ? { error: r.stdout + r.stderr } : { identifier: r.identifier });
      }
      return ids;
    },

    async raw({ name, file, byteOrder }) {
      const r = await rawBytes(name, await bytesOf(file), byteOrder);
      return { status: r.status, stderr: r.stdout + r.stderr, bin: r.bytes && new Blob([r.bytes], { type: 'application/octet-stream' }) };
    },

    async sources({ name, file, options, identifier }) {
      return sources(name, await bytesOf(file), options, identifier);
    },

    umbrella({ header, images, options }) {
      return umbrella(header, images, options);
    },

    // Everything of a batch in one ZIP: each picture's .bin, .c and .h, and
    // the umbrella header; items are { name, file, identifier }.
    async zip({ items, options }) {
      const o = embedOptions(options || {});
      const entries = {};
      const problems = [];
      for (const item of items) {
        const bytes = await bytesOf(item.file);
        const base = baseName(item.name);
        const raw = await rawBytes(item.name, bytes, o.byteOrder || 'BIG_ENDIAN');
        if (raw.bytes) entries[`${base}.bin`] = raw.bytes;
        const src = await sources(item.name, bytes, options, item.identifier);
        for (const f of src.files) entries[f.name] = new TextEncoder().encode(f.text);
        if (raw.status !== 0 || src.status !== 0) problems.push(`${item.name}: ${raw.stdout}${raw.stderr}${src.stdout}${src.stderr}`);
      }
      const header = await umbrella(o.header, items.map((i) => [i.name, i.identifier]), options);
      if (header.text !== null) entries[header.name] = new TextEncoder().encode(header.text);
      else problems.push(`${o.header}: ${header.stdout}${header.stderr}`);
      // Made on Unix, as far as unzip can tell: it then takes the names as
      // the UTF-8 they are flagged as, where for an MS-DOS archive (fflate's
      // default) it reads them as code page 437; and the files are rw-r--r--.
      const zipped = fflate.zipSync(entries, { level: 6, os: 3, attrs: (0o100644 << 16) >>> 0 });
      return { zip: new Blob([zipped], { type: 'application/zip' }), problems };
    },
  };

  self.onmessage = async (event) => {
    const { id, op, args, programs } = event.data;
    if (op === 'init') {
      runner = createPixfold({
        cli: { factory: createPixfoldCli, module: programs.cli },
        ...(programs.embed ? { embed: { factory: createPixfoldEmbed, module: programs.embed } } : {}),
      });
      if (programs.prepare) preparer = createPreparer({ factory: createPixfoldPrepare, module: programs.prepare });
      await runner.ready;
      if (preparer) await preparer.ready;
      self.postMessage({ id, ok: true, value: null });
      return;
    }
    try {
      const value = await jobs[op](args);
      const transfer = [];
      const collect = (v) => {
        if (v instanceof Uint8Array && v.byteOffset === 0 && v.byteLength === v.buffer.byteLength) transfer.push(v.buffer);
      };
      collect(value);
      if (value && typeof value === 'object') {
        Object.values(value).forEach(collect);
        for (const picture of [value, value.preview, value.stored]) {
          if (picture && Array.isArray(picture.strips)) transfer.push(...picture.strips);
        }
      }
      self.postMessage({ id, ok: true, value }, transfer);
    } catch (e) {
      self.postMessage({ id, ok: false, error: String((e && e.message) || e), name: e && e.name });
    }
  };
})();
