// Runs pixfold's programs, compiled to WebAssembly, as the command line
// runs them: arguments, an in-memory file system, two output streams and an
// exit status. Each WebAssembly module is compiled once; every run gets a
// fresh instance with its own memory and files, dropped when the run ends,
// so a failed or hostile file cannot affect the next one.
//
// Used by the page (pixfold.html, where the programs are inlined) and by the
// tests under Node.js (module.exports).
(function (global) {
  'use strict';

  // programs: { cli: { factory, wasm }, embed?: { factory, wasm } }, each
  // factory an emscripten MODULARIZE function and wasm its bytes (a
  // Uint8Array, or a base64 string as inlined in the page).
  function createPixfold(programs) {
    const compiled = {};
    for (const [key, program] of Object.entries(programs)) {
      compiled[key] = WebAssembly.compile(toBytes(program.wasm));
    }

    // A fresh instance of program key; stdout and stderr collect its bytes,
    // console the two streams interleaved as written.
    async function instantiate(key) {
      const module = await compiled[key];
      const run = { stdout: [], stderr: [], console: [] };
      const collect = (stream) => (c) => {
        if (c === null || c === undefined) return;
        run[stream].push(c & 255);
        run.console.push([stream, c & 255]);
      };
      run.instance = await programs[key].factory({
        noInitialRun: true,
        instantiateWasm(imports, done) {
          WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
          return {};
        },
        // Nothing is ever read from a prompt, and exit() never ends the host
        // process (under Node.js it would).
        stdin: () => null,
        stdout: collect('stdout'),
        stderr: collect('stderr'),
        quit: (status, toThrow) => { throw toThrow; },
      });
      return run;
    }

    // Writes bytes to name in the instance's file system, creating folders.
    function writeInput(fs, name, bytes) {
      const slash = name.lastIndexOf('/');
      try {
        if (slash > 0) fs.mkdirTree(name.slice(0, slash));
        // The file takes the caller's bytes as they are, without a copy: the
        // program only reads its input, and the instance ends with the run.
        fs.writeFile(name, bytes, { canOwn: true });
      } catch (e) {
        // An impossible name: the program reports that it cannot open it.
      }
    }

    function readOutput(fs, name) {
      try {
        return fs.analyzePath(name).exists && fs.isFile(fs.stat(name).mode) ? fs.readFile(name) : null;
      } catch (e) {
        return null;
      }
    }

    // Runs main; returns its exit status. A trap (a bug, not a refusal) is
    // rethrown as an error.
    function runMain(run, args) {
      return run.instance.callMain(args);
    }

    const decoder = new TextDecoder('utf-8');
    const text = (bytes) => decoder.decode(Uint8Array.from(bytes));

    // The console as lines, in the order written: [{stream, text}].
    function consoleLines(run) {
      const lines = [];
      let current = null;
      for (const [stream, byte] of run.console) {
        if (current === null || current.stream !== stream) {
          current = { stream, bytes: [] };
          lines.push(current);
        }
        current.bytes.push(byte);
        if (byte === 10) current = null;
      }
      return lines.map((l) => ({ stream: l.stream, text: text(l.bytes) }));
    }

    // `pixfold NAME NAME.bin` on an in-memory file system holding bytes.
    async function convert(name, bytes) {
      name = String(name);
      const run = await instantiate('cli');
      const fs = run.instance.FS;
      const output = `${name}.bin`;
      writeInput(fs, name, toBytes(bytes));
      const status = runMain(run, [name, output]);
      const stdout = text(run.stdout);
      // The size the program reported on its own line, the only place it
      // gives it.
      const size = status === 0 ? /^Loaded image, (\d+) x (\d+) pixels\.$/m.exec(stdout) : null;
      return {
        status,
        stdout,
        stderr: text(run.stderr),
        output: readOutput(fs, output),
        width: size ? Number(size[1]) : null,
        height: size ? Number(size[2]) : null,
        console: consoleLines(run),
      };
    }

    // The picture as the reader stores it: { width, height, pixels } with
    // pixels blue, green, red, rows top to bottom; null when refused.
    async function readPicture(name, bytes) {
      name = String(name);
      const run = await instantiate('cli');
      const m = run.instance;
      writeInput(m.FS, name, toBytes(bytes));
      const path = new TextEncoder().encode(`${name}\0`);
      const pathPointer = m._malloc(path.length) >>> 0;
      const sizePointer = m._malloc(8) >>> 0;
      m.HEAPU8.set(path, pathPointer);
      let pixels = 0;
      try {
        pixels = m._pixfold_read_pixels(pathPointer, sizePointer) >>> 0;
      } catch (e) {
        // exit(2) when memory runs out: no picture.
        return null;
      }
      if (pixels === 0) return null;
      const width = m.HEAP32[sizePointer >>> 2];
      const height = m.HEAP32[(sizePointer >>> 2) + 1];
      const copy = m.HEAPU8.slice(pixels, pixels + width * height * 3);
      return { width, height, pixels: copy };
    }

    // The build step's sources for one picture, as pixfold_add_images
    // writes them, with its options: { header, prefix, byteOrder, align,
    // section } (or the CMake spellings HEADER, PREFIX, BYTE_ORDER, ALIGN,
    // SECTION). Without a prefix, the step program derives the default from
    // the header's name as the CMake function does: its identifier, then _.
    async function embed(name, bytes, options) {
      if (!compiled.embed) {
        throw new Error('this page was built without the embedding step program');
      }
      name = String(name);
      const o = embedOptions(options || {});
      let prefix = o.prefix;
      if (prefix === undefined || prefix === null) {
        const header = await instantiate('embed');
        if (runMain(header, ['--identifier', o.header]) !== 0) {
          return { status: 1, stdout: text(header.stdout), stderr: text(header.stderr), c: null, h: null, console: consoleLines(header) };
        }
        prefix = `${text(header.stdout).trim()}_`;
      }
      const argv = ['--prefix', prefix];
      if (o.byteOrder !== undefined) argv.push('--byte-order', o.byteOrder);
      if (o.align !== undefined) argv.push('--align', o.align);
      if (o.section !== undefined) argv.push('--section', o.section);
      const outDir = '/pixfold-embed-out';
      // A file name may begin with '-': the operands follow "--".
      argv.push('--', name, outDir);

      const run = await instantiate('embed');
      const fs = run.instance.FS;
      writeInput(fs, name, toBytes(bytes));
      fs.mkdirTree(outDir);
      const status = runMain(run, argv);
      const written = fs.readdir(outDir);
      const cName = written.find((f) => f.endsWith('.c')) || null;
      const hName = written.find((f) => f.endsWith('.h')) || null;
      return {
        status,
        stdout: text(run.stdout),
        stderr: text(run.stderr),
        c: cName && outputText(fs, `${outDir}/${cName}`),
        h: hName && outputText(fs, `${outDir}/${hName}`),
        cName,
        hName,
        argv,
        console: consoleLines(run),
      };
    }

    function outputText(fs, name) {
      const bytes = readOutput(fs, name);
      return bytes === null ? null : decoder.decode(bytes);
    }

    return {
      ready: Promise.all(Object.values(compiled)).then(() => undefined),
      canEmbed: Boolean(programs.embed),
      convert,
      embed,
      readPicture,
    };
  }

  // The embedding options, by either spelling; undefined where not given,
  // so that the step program's own defaults apply as in the CMake functions.
  function embedOptions(options) {
    const pick = (a, b) => (options[a] !== undefined ? options[a] : options[b]);
    const given = (v) => (v === undefined || v === null || v === '' ? undefined : String(v));
    const header = given(pick('header', 'HEADER')) || 'images.h';
    // An empty prefix is a prefix too (the bare names), as PREFIX "" is.
    const prefix = pick('prefix', 'PREFIX');
    return {
      header: header.slice(header.lastIndexOf('/') + 1),
      prefix: prefix === undefined || prefix === null ? undefined : String(prefix),
      byteOrder: given(pick('byteOrder', 'BYTE_ORDER')),
      align: given(pick('align', 'ALIGN')),
      section: given(pick('section', 'SECTION')),
    };
  }

  function toBytes(data) {
    if (typeof data === 'string') {
      if (typeof atob === 'function') {
        const binary = atob(data);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
        return bytes;
      }
      return new Uint8Array(Buffer.from(data, 'base64'));
    }
    if (data instanceof Uint8Array) return data;
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    return new Uint8Array(data);
  }

  // The 8-bit value nearest to v * 255 / max, for the preview.
  function expand(v, max) {
    return Math.floor((v * 255 * 2 + max) / (2 * max));
  }

  // RGBA pixels of an RGB565 big-endian buffer, each channel expanded.
  function expandRgb565(output, width, height) {
    const rgba = new Uint8ClampedArray(width * height * 4);
    const r5 = new Uint8Array(32), g6 = new Uint8Array(64);
    for (let v = 0; v < 32; v++) r5[v] = expand(v, 31);
    for (let v = 0; v < 64; v++) g6[v] = expand(v, 63);
    for (let i = 0, o = 0; o < rgba.length; i += 2, o += 4) {
      const value = (output[i] << 8) | output[i + 1];
      rgba[o] = r5[value >> 11];
      rgba[o + 1] = g6[(value >> 5) & 63];
      rgba[o + 2] = r5[value & 31];
      rgba[o + 3] = 255;
    }
    return rgba;
  }

  const api = { createPixfold, expandRgb565, toBytes, embedOptions };
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    global.pixfoldRunner = api;
  }
})(typeof globalThis === 'object' ? globalThis : this);
