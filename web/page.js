// The page: one card per chosen file, filled from pixfold's own runs (see
// runner.js), and window.pixfold for scripts.
(function () {
  'use strict';
  const { createPixfold, expandRgb565 } = window.pixfoldRunner;
  const runner = createPixfold(window.pixfoldPrograms);
  const { createPreparer, adviceFor } = window.pixfoldPrepare;
  const preparer = createPreparer(window.pixfoldPrograms.prepare);
  const $ = (id) => document.getElementById(id);

  // --- Scripting interface ------------------------------------------------
  window.pixfold = Object.freeze({
    ready: Promise.all([runner.ready, preparer.ready]).then(() => undefined),
    async convert(name, bytes) {
      const r = await runner.convert(name, bytes);
      return { status: r.status, stdout: r.stdout, stderr: r.stderr, output: r.output, width: r.width, height: r.height };
    },
    async embed(name, bytes, options) {
      const r = await runner.embed(name, bytes, options);
      return { status: r.status, stdout: r.stdout, stderr: r.stderr, c: r.c, h: r.h };
    },
    prepare: (name, bytes, options) => preparer.prepare(name, bytes, options),
  });

  // --- Advice for a refused file (README, "Preparing images") --------------
  // Each command takes the refused file and writes STEM-rgb.EXT beside it.
  const shell = (s) => (/^[A-Za-z0-9_./+-]+$/.test(s) ? s : `'${s.replace(/'/g, "'\\''")}'`);
  const python = (s) => JSON.stringify(s);
  const advice = [
    {
      when: /Unsupported PNG bit depth or color type/,
      text: 'pixfold takes 8-bit RGB PNGs only; this one is a palette, grey, alpha or 16-bit PNG. ' +
            'Save it as 8-bit RGB, for example:',
      commands: (file, stem) => [
        '# ImageMagick', `convert ${shell(file)} -alpha off PNG24:${shell(`${stem}-rgb.png`)}`,
        '# Pillow', `Image.open(${python(file)}).convert("RGB").save(${python(`${stem}-rgb.png`)})`,
        '# ffmpeg', `ffmpeg -i ${shell(file)} -pix_fmt rgb24 ${shell(`${stem}-rgb.png`)}`,
      ],
    },
    {
      when: /Unsupported color depth \(must be 24 bpp\)|Palette not supported|Unsupported compression/,
      text: 'pixfold takes uncompressed 24-bit BMPs only; this one has another depth, a palette or compression. ' +
            'Save it as a 24-bit BMP, for example:',
      commands: (file, stem) => [
        '# ImageMagick', `convert ${shell(file)} -alpha off -type TrueColor BMP3:${shell(`${stem}-rgb.bmp`)}`,
        '# Pillow', `Image.open(${python(file)}).convert("RGB").save(${python(`${stem}-rgb.bmp`)})`,
        '# ffmpeg', `ffmpeg -i ${shell(file)} -pix_fmt bgr24 ${shell(`${stem}-rgb.bmp`)}`,
      ],
    },
  ];

  // --- The embedding line ----------------------------------------------------
  function cmakeArgument(text) {
    return /^[A-Za-z0-9_./+-]+$/.test(text) ? text : `"${text.replace(/[\\"$;]/g, '\\$&')}"`;
  }

  function embedOptions() {
    const header = $('header').value.trim() || 'images.h';
    const prefix = $('prefix').value;
    // Defaults are left out, as in a pixfold_add_images line without them.
    return {
      header,
      prefix: prefix === '' ? null : prefix,
      byteOrder: $('byte-order').value === 'BIG_ENDIAN' ? undefined : $('byte-order').value,
      align: $('align').value === '4' ? undefined : Number($('align').value),
    };
  }

  function addImagesLine(name, o) {
    let line = `pixfold_add_images(firmware HEADER ${cmakeArgument(o.header)} IMAGES ${cmakeArgument(name)}`;
    if (o.prefix !== null) line += ` PREFIX ${cmakeArgument(o.prefix)}`;
    if (o.byteOrder !== undefined) line += ` BYTE_ORDER ${o.byteOrder}`;
    if (o.align !== undefined) line += ` ALIGN ${o.align}`;
    return `${line})`;
  }

  // --- Cards ---------------------------------------------------------------
  const cards = $('cards');
  const urls = new Set();

  function element(tag, props, ...children) {
    const e = document.createElement(tag);
    Object.assign(e, props || {});
    for (const c of children) e.append(c);
    return e;
  }

  function download(bytes, fileName, className, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.add(url);
    return element('a', { href: url, download: fileName, className, textContent: fileName });
  }

  function paint(canvas, rgba, width, height) {
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
  }

  function storedRgba(picture) {
    const { pixels, width, height } = picture;
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (let i = 0, o = 0; o < rgba.length; i += 3, o += 4) {
      rgba[o] = pixels[i + 2];
      rgba[o + 1] = pixels[i + 1];
      rgba[o + 2] = pixels[i];
      rgba[o + 3] = 255;
    }
    return rgba;
  }

  function applyZoom(root) {
    const zoom = Number($('zoom').value);
    for (const canvas of root.querySelectorAll('canvas')) {
      canvas.style.width = `${canvas.width * zoom}px`;
      canvas.style.height = `${canvas.height * zoom}px`;
    }
  }

  function newCard(name) {
    const card = element('article', { className: 'card', tabIndex: -1 });
    card.dataset.file = name;
    card.dataset.state = 'converting';
    card.append(element('h2', { textContent: name }),
                element('span', { className: 'status', textContent: 'converting…' }));
    cards.append(card);
    return card;
  }

  // Makes the 8-bit RGB copy onto white and converts it as a card of its own.
  function copyButton(name, bytes) {
    const button = element('button', { type: 'button', className: 'make-copy', textContent: 'Make an 8-bit RGB copy' });
    button.addEventListener('click', async () => {
      button.disabled = true;
      const copy = await preparer.prepare(name, bytes, { background: '#ffffff' });
      const how = copy.decoder === 'browser' ? 'decoded by the browser' : 'read with libpng';
      button.replaceWith(element('p', { className: 'copied', textContent: copy.status === 0
        ? `${copy.name}: a copy ${how}, alpha composited onto white` : copy.stderr }));
      if (copy.status === 0) addFiles([new File([copy.png], copy.name, { type: 'image/png' })]);
    });
    return button;
  }

  // Canvases above this many pixels fail in some browsers; the bytes are still offered.
  const maxPreviewPixels = 1 << 26;

  async function fillCard(card, name, bytes) {
    const result = await runner.convert(name, bytes);
    card.dataset.status = String(result.status);
    card.querySelector('.status').textContent = `status ${result.status}`;
    if (result.status === 0) {
      card.append(element('span', { className: 'size', textContent: `${result.width} × ${result.height} pixels` }));
    }
    const consoleBox = element('pre', { className: 'console' });
    consoleBox.setAttribute('aria-label', 'pixfold\'s console lines');
    for (const line of result.console) {
      consoleBox.append(element('span', { className: line.stream, textContent: line.text }));
    }
    card.append(consoleBox);

    if (result.status !== 0) {
      const all = result.stdout + result.stderr;
      const tip = advice.find((a) => a.when.test(all));
      if (tip) {
        const base = name.slice(name.lastIndexOf('/') + 1);
        const stem = base.replace(/\.[^.]*$/, '') || base;
        card.append(element('div', { className: 'advice' }, element('p', { textContent: tip.text }),
                            element('pre', { textContent: tip.commands(base, stem).join('\n') })));
      }
      const more = adviceFor(name, bytes, all);
      if (more && !tip) card.append(element('p', { className: 'advice', textContent: more.text }));
      if (more && more.canCopy) card.append(copyButton(name, bytes));
    }
    if (result.output === null) return;

    const downloads = element('p', { className: 'downloads' });
    const base = name.slice(name.lastIndexOf('/') + 1);
    downloads.append(download(result.output, `${base}.bin`, 'bin', 'application/octet-stream'),
                     element('span', { className: 'embed-links' }));
    card.append(downloads);

    const { width, height } = result;
    if (width * height <= maxPreviewPixels) {
      const preview = element('canvas', { className: 'preview' });
      paint(preview, expandRgb565(result.output, width, height), width, height);
      const pictures = element('div', { className: 'pictures' },
        element('figure', {}, preview, element('figcaption', { textContent: 'RGB565 result, each channel expanded back to 8 bits' })));
      const picture = await runner.readPicture(name, bytes);
      if (picture) {
        const stored = element('canvas', { className: 'stored' });
        paint(stored, storedRgba(picture), picture.width, picture.height);
        pictures.append(element('figure', {}, stored, element('figcaption', { textContent: 'As stored in the file, read by pixfold' })));
      }
      card.insertBefore(pictures, downloads);
      applyZoom(pictures);
    } else {
      card.insertBefore(element('p', { textContent: 'Too large to preview here; the .bin is complete.' }), downloads);
    }

    card.append(element('div', { className: 'embed' }));
    await fillEmbedding(card, name, bytes);
  }

  // The .c and .h links and the pixfold_add_images line, for the options
  // chosen now; filled again when they change.
  async function fillEmbedding(card, name, bytes) {
    const box = card.querySelector('.embed');
    const links = card.querySelector('.embed-links');
    const base = name.slice(name.lastIndexOf('/') + 1);
    const options = embedOptions();
    const parts = [];
    const newLinks = [];
    if (runner.canEmbed) {
      const sources = await runner.embed(name, bytes, options);
      if (sources.c !== null) newLinks.push(download(sources.c, sources.cName, 'c', 'text/x-c'));
      if (sources.h !== null) newLinks.push(download(sources.h, sources.hName, 'h', 'text/x-c'));
      if (sources.status !== 0) {
        parts.push(element('pre', { className: 'console', textContent: sources.stdout + sources.stderr }));
      }
    }
    const line = addImagesLine(base, options);
    const copy = element('button', { type: 'button', textContent: 'Copy' });
    copy.addEventListener('click', () => navigator.clipboard.writeText(line).then(
      () => { copy.textContent = 'Copied'; }, () => { copy.textContent = 'Select and copy'; }));
    parts.push(element('div', { className: 'cmake' }, element('pre', {}, element('code', { textContent: line })), copy));
    for (const link of links.querySelectorAll('a')) {
      URL.revokeObjectURL(link.href);
      urls.delete(link.href);
    }
    links.replaceChildren(...newLinks);
    box.replaceChildren(...parts);
  }

  // One file at a time: each run holds the picture in memory only while it
  // lasts. A card keeps its File (a handle, not the bytes) to refill its
  // embedding part when the options change.
  let queue = Promise.resolve();
  const cardFiles = new Map();
  let pending = 0;

  function setState(text) {
    $('state').textContent = text;
  }

  function addFiles(files) {
    for (const file of files) {
      const card = newCard(file.name);
      pending += 1;
      setState(`Converting ${pending} file${pending === 1 ? '' : 's'}…`);
      queue = queue.then(async () => {
        try {
          await fillCard(card, file.name, new Uint8Array(await file.arrayBuffer()));
          if (card.querySelector(".embed")) cardFiles.set(card, file);
        } catch (e) {
          card.dataset.status = 'error';
          card.querySelector('.status').textContent = 'failed';
          card.append(element('pre', { className: 'console', textContent: `The page could not run pixfold: ${e.message || e}` }));
        } finally {
          card.dataset.state = 'done';
          pending -= 1;
          setState(pending === 0 ? 'Ready.' : `Converting ${pending} file${pending === 1 ? '' : 's'}…`);
        }
      });
    }
  }

  // --- Input ------------------------------------------------------------------
  const input = $('files');
  input.addEventListener('change', () => {
    addFiles(Array.from(input.files));
    input.value = '';
  });
  const drop = $('drop');
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => { e.preventDefault(); drop.classList.add('over'); });
  }
  document.addEventListener('dragleave', (e) => { if (e.relatedTarget === null) drop.classList.remove('over'); });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    addFiles(Array.from(e.dataTransfer.files));
  });
  $('zoom').addEventListener('change', () => applyZoom(cards));
  for (const id of ['header', 'prefix', 'byte-order', 'align']) {
    $(id).addEventListener('change', () => {
      for (const [card, file] of cardFiles) {
        queue = queue.then(async () => {
          if (card.isConnected) await fillEmbedding(card, file.name, new Uint8Array(await file.arrayBuffer()));
        }).catch(() => {});
      }
    });
  }
  $('clear').addEventListener('click', () => {
    cards.replaceChildren();
    cardFiles.clear();
    for (const url of urls) URL.revokeObjectURL(url);
    urls.clear();
  });
  $('embed-options').hidden = !runner.canEmbed;

  runner.ready.then(() => setState('Ready.'), (e) => setState(`This browser cannot run pixfold: ${e.message || e}`));
})();
