// The page: one card per chosen file, filled from one run of pixfold in the
// page's worker (worker.js), a batch panel for all of them, and
// window.pixfold for scripts. Nothing heavy runs on this thread: the worker
// converts, draws the pictures into bitmaps and makes every download, which
// this thread only shows.
(function () {
  'use strict';
  const adviceFor = window.pixfoldPrepare ? window.pixfoldPrepare.adviceFor : () => null;
  const $ = (id) => document.getElementById(id);
  const displays = (window.pixfoldDisplays && window.pixfoldDisplays.displays) || [];

  // --- The worker pool ------------------------------------------------------
  // Each worker runs one job at a time; jobs wait in order. A job of a group
  // (the cards) can be cancelled: queued ones are dropped, running ones end
  // with their worker, which is replaced.
  const programs = window.pixfoldPrograms;
  const canEmbed = Boolean(programs.embed);
  const modules = {};
  const compiled = Promise.all(Object.entries(programs).map(async ([key, p]) => {
    const binary = atob(p.wasm);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    modules[key] = await WebAssembly.compile(bytes);
  }));
  const workerUrl = URL.createObjectURL(new Blob([window.pixfoldWorkerSource], { type: 'text/javascript' }));
  const poolSize = Math.max(1, Math.min(2, navigator.hardwareConcurrency || 1));
  const idle = [];
  const busy = new Map();
  const queue = [];
  let nextJob = 1;

  function newWorker() {
    const worker = new Worker(workerUrl);
    const calls = new Map();
    worker.onmessage = (e) => {
      const call = calls.get(e.data.id);
      calls.delete(e.data.id);
      // A job's error as thrown in the worker, of the same kind where it is a TypeError.
      if (call) (e.data.ok ? call.resolve(e.data.value) : call.reject(new (e.data.name === 'TypeError' ? TypeError : Error)(e.data.error)));
    };
    worker.onerror = (e) => {
      e.preventDefault();
      for (const call of calls.values()) call.reject(new Error(e.message || 'the worker stopped'));
      calls.clear();
    };
    const send = (message, transfer) => new Promise((resolve, reject) => {
      const id = nextJob++;
      calls.set(id, { resolve, reject });
      worker.postMessage({ id, ...message }, transfer || []);
    });
    const handle = { worker, send, ready: send({ op: 'init', programs: modules }) };
    return handle;
  }

  function pump() {
    while (queue.length > 0 && (idle.length > 0 || busy.size < poolSize)) {
      const handle = idle.pop() || newWorker();
      const job = queue.shift();
      busy.set(handle, job);
      handle.ready.then(() => handle.send({ op: job.op, args: job.args }, job.transfer))
        .then(job.resolve, job.reject)
        .finally(() => {
          if (busy.get(handle) === job) {
            busy.delete(handle);
            idle.push(handle);
          }
          pump();
        });
    }
  }

  // Ready once the programs are compiled; the first worker starts at once,
  // and the first job waits for it.
  const ready = compiled.then(() => {
    idle.push(newWorker());
  });

  function run(op, args, { group = null, transfer } = {}) {
    return ready.then(() => new Promise((resolve, reject) => {
      queue.push({ op, args, group, transfer, resolve, reject });
      pump();
    }));
  }

  class Cancelled extends Error {}
  function cancel(group) {
    for (let i = queue.length - 1; i >= 0; i--) {
      if (queue[i].group === group) queue.splice(i, 1)[0].reject(new Cancelled('cleared'));
    }
    for (const [handle, job] of busy) {
      if (job.group !== group) continue;
      handle.worker.terminate();
      busy.delete(handle);
      job.reject(new Cancelled('cleared'));
    }
    pump();
  }

  // --- Scripting interface ------------------------------------------------
  const api = {
    ready,
    async convert(name, bytes) {
      return run('convert', { name: String(name), bytes: toBytes(bytes) });
    },
    async embed(name, bytes, options) {
      return run('embed', { name: String(name), bytes: toBytes(bytes), options: options || {} });
    },
  };
  // The 8-bit RGB copy (prepare.js), where the page was built with it.
  const canPrepare = Boolean(programs.prepare);
  if (canPrepare) {
    api.prepare = async (name, bytes, options) => run('prepare', { name: String(name), bytes: toBytes(bytes), options });
  }
  window.pixfold = Object.freeze(api);

  function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    return new Uint8Array(data);
  }

  // --- Advice for a refused file (README, "Preparing images") --------------
  // Each command takes the refused file and writes STEM-rgb.EXT beside it.
  const shell = (s) => (/^[A-Za-z0-9_./+-]+$/.test(s) ? s : `'${s.replace(/'/g, "'\\''")}'`);
  const python = (s) => JSON.stringify(s);
  const advice = [
    {
      when: /Unsupported PNG bit depth or color type/,
      text: 'pixfold takes 8-bit RGB PNGs only; this one is a palette, grey, alpha or 16-bit PNG. ' +
            'Make an 8-bit RGB copy here, or save it as 8-bit RGB, for example:',
      commands: (file, stem) => [
        '# ImageMagick', `convert ${shell(file)} -alpha off PNG24:${shell(`${stem}-rgb.png`)}`,
        '# Pillow', `Image.open(${python(file)}).convert("RGB").save(${python(`${stem}-rgb.png`)})`,
        '# ffmpeg', `ffmpeg -i ${shell(file)} -pix_fmt rgb24 ${shell(`${stem}-rgb.png`)}`,
      ],
    },
    {
      when: /Unsupported color depth \(must be 24 bpp\)|Palette not supported|Unsupported compression/,
      text: 'pixfold takes uncompressed 24-bit BMPs only; this one has another depth, a palette or compression. ' +
            'Make an 8-bit RGB copy here, or save it as a 24-bit BMP, for example:',
      commands: (file, stem) => [
        '# ImageMagick', `convert ${shell(file)} -alpha off -type TrueColor BMP3:${shell(`${stem}-rgb.bmp`)}`,
        '# Pillow', `Image.open(${python(file)}).convert("RGB").save(${python(`${stem}-rgb.bmp`)})`,
        '# ffmpeg', `ffmpeg -i ${shell(file)} -pix_fmt bgr24 ${shell(`${stem}-rgb.bmp`)}`,
      ],
    },
  ];

  // --- Options ---------------------------------------------------------------
  function cmakeArgument(text) {
    return /^[A-Za-z0-9_./+-]+$/.test(text) ? text : `"${text.replace(/[\\"$;]/g, '\\$&')}"`;
  }
  const validPrefix = (p) => /^([A-Za-z_][A-Za-z0-9_]*)?$/.test(p);
  const validSection = (s) => !/["\\\n]/.test(s);

  function chosenDisplay() {
    return displays.find((d) => d.key === $('display').value) || null;
  }

  // The options as pixfold_add_images takes them; defaults left out, as in
  // a line without them. valid is false while a field holds what CMake refuses.
  function currentOptions() {
    const display = chosenDisplay();
    const header = $('header').value.trim() || 'images.h';
    const prefix = $('bare').checked ? '' : $('prefix').value;
    const lvgl = display && display.lvgl ? String(display.lvgl) : undefined;
    const order = $('byte-order').value;
    // With LVGL the step program's default order is little-endian.
    const defaultOrder = lvgl ? 'LITTLE_ENDIAN' : 'BIG_ENDIAN';
    const section = $('section').value;
    return {
      header,
      prefix: $('bare').checked ? '' : (prefix === '' ? null : prefix),
      byteOrder: order === defaultOrder ? undefined : order,
      effectiveOrder: order,
      align: $('align').value === '4' ? undefined : Number($('align').value),
      section: section === '' ? undefined : section,
      lvgl,
      valid: validPrefix(prefix) && validSection(section),
    };
  }

  function addImagesLine(names, o) {
    let line = `pixfold_add_images(firmware HEADER ${cmakeArgument(o.header)} IMAGES ${names.map(cmakeArgument).join(' ')}`;
    if (o.prefix !== null) line += ` PREFIX ${o.prefix === '' ? '""' : cmakeArgument(o.prefix)}`;
    if (o.byteOrder !== undefined) line += ` BYTE_ORDER ${o.byteOrder}`;
    if (o.align !== undefined) line += ` ALIGN ${o.align}`;
    if (o.section !== undefined) line += ` SECTION ${cmakeArgument(o.section)}`;
    if (o.lvgl !== undefined) line += ` LVGL ${o.lvgl}`;
    return `${line})`;
  }

  // --- Small pieces ------------------------------------------------------------
  const cards = $('cards');
  const urls = new Set();

  function element(tag, props, ...children) {
    const e = document.createElement(tag);
    Object.assign(e, props || {});
    for (const c of children) e.append(c);
    return e;
  }

  function blobLink(blob, fileName, className) {
    const url = URL.createObjectURL(blob);
    urls.add(url);
    const a = element('a', { href: url, download: fileName, className, textContent: fileName });
    a.dataset.ready = '';
    return a;
  }

  // A download made only when asked for: the first click makes it (in the
  // worker), then downloads it; the link keeps it (data-ready) until the
  // options change.
  function lazyLink(fileName, className, make) {
    const a = element('a', { href: '#', download: fileName, className, textContent: fileName });
    a.addEventListener('click', async (e) => {
      if ('ready' in a.dataset) return;
      e.preventDefault();
      if (a.getAttribute('aria-busy') === 'true') return;
      a.setAttribute('aria-busy', 'true');
      try {
        const blob = await make();
        if (!blob) return;
        const url = URL.createObjectURL(blob);
        urls.add(url);
        a.href = url;
        a.dataset.ready = '';
        // Downloaded when still on the page (the options may have changed meanwhile).
        if (a.isConnected) a.click();
      } catch (err) {
        if (!(err instanceof Cancelled)) a.after(element('span', { className: 'error', textContent: ` ${err.message || err}` }));
      } finally {
        a.removeAttribute('aria-busy');
      }
    });
    return a;
  }

  function copyButton(label, text) {
    const button = element('button', { type: 'button', textContent: label, className: 'copy' });
    button.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(typeof text === 'function' ? await text() : text);
        button.textContent = 'Copied';
      } catch (e) {
        button.textContent = 'Select and copy';
      }
    });
    return button;
  }

  // Shows a picture from the worker ({width, height, strips}) in box, one
  // canvas per strip of rows, one strip a task, so that the page's thread
  // is never held long; resolves when all are shown.
  async function show(box, picture) {
    box.dataset.width = String(picture.width);
    box.dataset.height = String(picture.height);
    box.replaceChildren();
    applyZoom(box);
    for (const strip of picture.strips) {
      const canvas = element('canvas', { width: strip.width, height: strip.height });
      canvas.getContext('bitmaprenderer').transferFromImageBitmap(strip);
      box.append(canvas);
      applyZoom(box, canvas);
      // A hidden picture is not drawn: its strips cost nothing to show.
      if (!box.hidden) await new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve, 0)); });
    }
  }

  function applyZoom(box, only) {
    const zoom = $('zoom').value;
    box.classList.toggle('fit', zoom === 'fit');
    for (const canvas of only ? [only] : box.querySelectorAll('canvas')) {
      canvas.style.width = zoom === 'fit' ? '' : `${canvas.width * Number(zoom)}px`;
      canvas.style.height = zoom === 'fit' ? '' : `${canvas.height * Number(zoom)}px`;
    }
  }

  // --- Cards ---------------------------------------------------------------
  // What a card keeps: its File (a handle, not the bytes), the .bin as a Blob
  // and what it draws.
  const state = new Map();
  let generation = 0;
  let chosen = 0;
  let finished = 0;

  function newCard(name) {
    const card = element('article', { className: 'card', tabIndex: -1 });
    card.dataset.file = name;
    card.dataset.state = 'converting';
    const head = element('div', { className: 'card-head' }, element('h2', { textContent: name }),
                         element('span', { className: 'status', textContent: 'converting…' }));
    card.append(head);
    cards.append(card);
    return card;
  }

  function setState(text) {
    $('state').textContent = text;
  }

  function progress() {
    setState(finished === chosen ? `Ready. ${finished} of ${chosen} file${chosen === 1 ? '' : 's'} done.`
      : `Converting: ${finished} of ${chosen} file${chosen === 1 ? '' : 's'} done…`);
  }

  function addFiles(files, { copyOf = null } = {}) {
    const gen = generation;
    for (const file of files) {
      const name = file.name || 'pasted.png';
      const card = newCard(name);
      chosen += 1;
      const entry = { card, file, name, bin: null, width: 0, height: 0, identifier: null, copyOf };
      state.set(card, entry);
      run('card', { name, file }, { group: 'cards' }).then((result) => {
        if (gen === generation && card.isConnected) return fillCard(entry, result);
        return null;
      }).catch((e) => {
        if (e instanceof Cancelled || gen !== generation) return;
        card.dataset.status = 'error';
        card.dataset.state = 'refused';
        card.querySelector('.status').textContent = 'failed';
        card.append(element('pre', { className: 'console', textContent: `The page could not run pixfold: ${e.message || e}` }));
      }).finally(() => {
        if (gen !== generation) return;
        finished += 1;
        progress();
      });
    }
    progress();
  }

  async function fillCard(entry, result) {
    const { card, name } = entry;
    const base = name.slice(name.lastIndexOf('/') + 1);
    card.dataset.status = String(result.status);
    // Instances this card's run took (one), for the tests.
    card.dataset.runs = String(result.runs);
    card.querySelector('.status').textContent = `status ${result.status}`;
    const head = card.querySelector('.card-head');
    if (result.status === 0) {
      head.append(element('span', { className: 'size', textContent: `${result.width} × ${result.height} pixels, ${(result.width * result.height * 2).toLocaleString('en')} bytes` }));
    }
    if (result.bin) {
      entry.bin = result.bin;
      entry.width = result.width;
      entry.height = result.height;
      const downloads = element('p', { className: 'downloads' });
      downloads.append(element('span', { className: 'bin-link' }), element('span', { className: 'embed-links' }));
      if (entry.copyOf) downloads.append(blobLink(entry.file, base, 'copy'));
      card.append(downloads);
    }
    const consoleBox = element('pre', { className: 'console' });
    consoleBox.setAttribute('aria-label', 'pixfold\'s console lines');
    for (const line of result.console) {
      consoleBox.append(element('span', { className: line.stream, textContent: line.text }));
    }
    card.append(consoleBox);
    if (entry.copyOf) {
      card.append(element('p', { className: 'note', textContent: `An 8-bit RGB copy of ${entry.copyOf}, made on this page.` }));
    }

    if (result.status !== 0) {
      const all = result.stdout + result.stderr;
      const tip = advice.find((a) => a.when.test(all));
      if (tip) {
        const stem = base.replace(/\.[^.]*$/, '') || base;
        const commands = tip.commands(base, stem).join('\n');
        card.append(element('div', { className: 'advice' }, element('p', { textContent: tip.text }),
                            element('pre', { textContent: commands }), copyButton('Copy the commands', commands)));
      }
      // The advice for damaged and unrecognised files, and whether a copy
      // can be made (prepare.js), needs the file's first bytes only.
      const head = new Uint8Array(await entry.file.slice(0, 16).arrayBuffer());
      const more = adviceFor(name, head, all);
      if (more && !tip) card.append(element('p', { className: 'advice', textContent: more.text }));
      if (more && more.canCopy && canPrepare) card.append(copyOffer(entry));
      // Refused once everything it says is on it.
      card.dataset.state = 'refused';
      return;
    }

    if (result.preview) {
      const preview = element('div', { className: 'picture preview', role: 'img' });
      const stored = element('div', { className: 'picture stored', role: 'img', hidden: true });
      const diagnosis = element('div', { className: 'picture diagnosis', role: 'img', hidden: true });
      preview.setAttribute('aria-label', `${base}: RGB565 result`);
      stored.setAttribute('aria-label', `${base}: as stored`);
      diagnosis.setAttribute('aria-label', `${base}: diagnosis view`);
      const frame = element('div', { className: 'frame' }, preview, stored, diagnosis);
      const caption = element('p', { className: 'caption', textContent: captions.result });
      const views = element('div', { className: 'views', role: 'group' });
      views.setAttribute('aria-label', 'What the picture shows');
      for (const [view, label] of [['result', 'RGB565 result'], ['stored', 'As stored'],
                                   ['swapped', 'Diagnosis: bytes swapped'], ['rb', 'Diagnosis: red and blue swapped']]) {
        const button = element('button', { type: 'button', textContent: label });
        button.dataset.view = view;
        button.setAttribute('aria-pressed', String(view === 'result'));
        button.addEventListener('click', () => chooseView(entry, view));
        views.append(button);
      }
      card.append(element('div', { className: 'viewer' }, views, frame, caption));
      await Promise.all([show(preview, result.preview), result.stored && show(stored, result.stored)]);
    } else {
      card.append(element('p', { textContent: 'Too large to preview here; the .bin is complete.' }));
    }
    card.append(element('div', { className: 'draw' }), element('div', { className: 'embed' }));
    // Done once its links and the batch panel include it.
    await refreshBatch();
    card.dataset.state = 'done';
  }

  const captions = {
    result: 'RGB565 result, each channel expanded back to 8 bits.',
    stored: 'As stored in the file, read by pixfold.',
    swapped: 'Diagnosis: how a display shows these bytes when it expects the other byte order. If your display looks like this, choose the other byte order.',
    rb: 'Diagnosis: how a display wired for BGR shows them. If your display looks like this, set its colour order (RGB/BGR), not the byte order.',
  };

  async function chooseView(entry, view) {
    const { card } = entry;
    for (const b of card.querySelectorAll('.views button')) b.setAttribute('aria-pressed', String(b.dataset.view === view));
    card.querySelector('.caption').textContent = captions[view];
    const canvases = { result: card.querySelector('.preview'), stored: card.querySelector('.stored'), diagnosis: card.querySelector('.diagnosis') };
    const shown = view === 'swapped' || view === 'rb' ? 'diagnosis' : view;
    if (shown === 'diagnosis' && canvases.diagnosis.dataset.view !== view) {
      const bitmap = await run('view', { bin: entry.bin, width: entry.width, height: entry.height,
                                         littleEndian: view === 'swapped', swapRedBlue: view === 'rb' });
      await show(canvases.diagnosis, bitmap);
      canvases.diagnosis.dataset.view = view;
    }
    for (const [key, canvas] of Object.entries(canvases)) canvas.hidden = key !== shown;
  }

  // The offer of an 8-bit RGB copy (window.pixfold.prepare), for a file
  // refused for its kind; the copy comes back as a card of its own.
  function copyOffer(entry) {
    const box = element('div', { className: 'prepare' });
    const colour = element('input', { type: 'color', value: '#ffffff', className: 'background' });
    const drop = element('input', { type: 'checkbox', className: 'drop-alpha' });
    const button = element('button', { type: 'button', textContent: 'Make an 8-bit RGB copy', className: 'make-copy' });
    const message = element('p', { className: 'console', hidden: true });
    drop.addEventListener('change', () => { colour.disabled = drop.checked; });
    button.addEventListener('click', async () => {
      button.disabled = true;
      try {
        const bytes = new Uint8Array(await entry.file.arrayBuffer());
        const r = await run('prepare', { name: entry.name, bytes, options: { background: drop.checked ? null : colour.value } });
        // Cleared meanwhile: no card comes back.
        if (!entry.card.isConnected) return;
        if (r.status === 0 && r.png) {
          const copy = new File([r.png], r.name, { type: 'image/png' });
          const how = r.decoder === 'browser' ? 'decoded by the browser' : 'read with libpng';
          const alpha = drop.checked ? 'alpha dropped' : `alpha composited onto ${colour.value}`;
          box.querySelector('.copied')?.remove();
          box.append(element('p', { className: 'copied', textContent: `${r.name}: a copy ${how}, ${alpha}, below.` }));
          addFiles([copy], { copyOf: `${entry.name}${r.decoder === 'browser' ? ', decoded by the browser' : ''}` });
          message.hidden = true;
        } else {
          message.textContent = r.stderr || 'The page could not make a copy of this file.';
          message.hidden = false;
        }
      } catch (e) {
        message.textContent = `The page could not make a copy: ${e.message || e}`;
        message.hidden = false;
      } finally {
        button.disabled = false;
      }
    });
    box.append(element('p', {}, button),
               element('label', {}, 'Background for transparent pixels ', colour),
               element('label', {}, drop, ' drop alpha instead'), message);
    return box;
  }

  // --- Links, lines and the batch ---------------------------------------------
  // Filled again whenever a card is done or an option changes. Identifiers
  // come from the step program; cards whose identifiers collide (the same
  // identifier or the same macros, upper-cased, as the CMake functions
  // check) are marked and left out of the ZIP.
  let refreshing = Promise.resolve();
  function refreshBatch() {
    refreshing = refreshing.then(refreshNow).catch((e) => setState(`The page could not update the links: ${e.message || e}`));
    return refreshing;
  }

  async function refreshNow() {
    const o = currentOptions();
    const done = Array.from(state.values()).filter((e) => e.card.isConnected && e.bin);
    showOptionErrors(o);
    if (done.length === 0) {
      $('batch').hidden = true;
      return;
    }
    $('batch').hidden = false;
    const byName = new Map();
    let ids = done.map(() => null);
    if (o.valid && canEmbed) {
      ids = await run('identifiers', { names: done.map((e) => e.name), prefix: o.prefix, header: o.header });
    }
    done.forEach((e, i) => { e.identifier = ids[i] && ids[i].identifier ? ids[i].identifier : null; });
    for (const e of done) {
      if (!e.identifier) continue;
      const key = e.identifier.toUpperCase();
      if (!byName.has(key)) byName.set(key, []);
      byName.get(key).push(e);
    }
    const collisions = Array.from(byName.values()).filter((list) => list.length > 1);
    const colliding = new Set(collisions.flat());

    for (const e of done) fillLinks(e, o, colliding.has(e));

    const names = done.map((e) => e.name.slice(e.name.lastIndexOf('/') + 1));
    const batchLine = $('batch').querySelector('[data-batch-line]');
    batchLine.querySelector('code').textContent = o.valid ? addImagesLine(names, o) : 'Fix the options above to get the line.';
    batchLine.classList.toggle('collision', collisions.length > 0);
    $('copy-batch').disabled = !o.valid;
    const notes = collisions.map((list) => {
      const [a, b] = list;
      const what = a.identifier === b.identifier ? `the identifier ${a.identifier}` : `the macros ${a.identifier.toUpperCase()}_…`;
      return `${a.name} and ${b.name} both give ${what}: rename one of them, e.g. ${b.name.replace(/(\.[^.]*)?$/, '-2$1')}; ` +
             'CMake refuses the line until then.';
    });
    $('collisions').textContent = notes.join(' ');
    $('collisions').hidden = notes.length === 0;

    const downloads = $('batch-downloads');
    const included = done.filter((e) => e.identifier && !colliding.has(e));
    if (!o.valid || !canEmbed) {
      downloads.replaceChildren();
    } else {
      const snapshot = { options: embedArgs(o) };
      const header = lazyLink(o.header.slice(o.header.lastIndexOf('/') + 1), 'umbrella', async () => {
        const r = await run('umbrella', { images: included.map((e) => [e.name, e.identifier]), options: snapshot.options });
        if (r.text === null) throw new Error(r.stdout + r.stderr);
        return new Blob([r.text], { type: 'text/x-c' });
      });
      const zip = lazyLink('pixfold-images.zip', 'zip', async () => {
        const r = await run('zip', { items: included.map((e) => ({ name: e.name, file: e.file, identifier: e.identifier })), options: snapshot.options });
        $('zip-note').textContent = r.problems.join(' ');
        $('zip-note').hidden = r.problems.length === 0 && colliding.size === 0;
        if (colliding.size) $('zip-note').textContent = `Left out of the ZIP: ${Array.from(colliding).map((e) => e.name).join(', ')}. ${$('zip-note').textContent}`;
        return r.zip;
      });
      downloads.replaceChildren(header, zip, element('span', { className: 'note', textContent: ` ${included.length} file${included.length === 1 ? '' : 's'}` +
        (colliding.size ? `, ${colliding.size} left out (colliding names)` : '') }));
      $('zip-note').hidden = colliding.size === 0;
      $('zip-note').textContent = colliding.size ? `The ZIP leaves out ${Array.from(colliding).map((e) => e.name).join(', ')}.` : '';
    }
  }

  // The options as the worker's step program takes them.
  function embedArgs(o) {
    return { header: o.header, prefix: o.prefix, byteOrder: o.byteOrder, align: o.align, section: o.section, lvgl: o.lvgl };
  }

  function fillLinks(entry, o, collides) {
    const { card, name } = entry;
    const base = name.slice(name.lastIndexOf('/') + 1);
    card.classList.toggle('collision', collides);
    card.querySelector('.collision-note')?.remove();
    if (collides) {
      card.querySelector('.card-head').after(element('p', { className: 'error collision-note',
        textContent: `Another file gives the same name, ${entry.identifier}: rename one of them.` }));
    }
    // The .bin: pixfold's own bytes, or in the display's order through the step program.
    const binBox = card.querySelector('.bin-link');
    if (o.effectiveOrder === 'BIG_ENDIAN') {
      binBox.replaceChildren(blobLink(entry.bin, `${base}.bin`, 'bin'));
    } else {
      binBox.replaceChildren(lazyLink(`${base}.bin`, 'bin', async () => {
        const r = await run('raw', { name, file: entry.file, byteOrder: o.effectiveOrder });
        if (!r.bin) throw new Error(r.stderr);
        return r.bin;
      }));
    }
    const links = card.querySelector('.embed-links');
    const box = card.querySelector('.embed');
    const draw = card.querySelector('.draw');
    if (!o.valid || !entry.identifier) {
      links.replaceChildren();
      box.replaceChildren();
      draw.replaceChildren();
      return;
    }
    const id = entry.identifier;
    const args = embedArgs(o);
    let made = null;
    const make = () => {
      made = made || run('sources', { name, file: entry.file, options: args, identifier: id }).then((r) => {
        if (r.status !== 0) throw new Error(r.stdout + r.stderr);
        return r.files;
      });
      return made;
    };
    const fileOf = async (ext) => {
      const f = (await make()).find((x) => x.name.endsWith(ext));
      return new Blob([f.text], { type: 'text/x-c' });
    };
    links.replaceChildren(lazyLink(`${id}.c`, 'c', () => fileOf('.c')), lazyLink(`${id}.h`, 'h', () => fileOf('.h')),
                          copyButton('Copy the C array', async () => (await make()).find((x) => x.name.endsWith('.c')).text));
    const line = addImagesLine([base], o);
    box.replaceChildren(element('div', { className: 'cmake' },
      element('pre', {}, element('code', { textContent: line })), copyButton('Copy', line)),
      element('p', { className: 'note', textContent: 'This picture alone; the line above covers every file.' }));
    const display = chosenDisplay();
    if (display) {
      const code = display.draw.replaceAll('{id}', id).replaceAll('{ID}', id.toUpperCase());
      draw.replaceChildren(element('p', { className: 'note', textContent: `Drawing it with ${display.name}:` }),
        element('div', { className: 'cmake' }, element('pre', {}, element('code', { textContent: code })), copyButton('Copy', code)));
    } else {
      draw.replaceChildren();
    }
  }

  function showOptionErrors(o) {
    const prefix = $('bare').checked ? '' : $('prefix').value;
    const prefixOk = validPrefix(prefix);
    $('prefix').setAttribute('aria-invalid', String(!prefixOk));
    $('prefix-error').hidden = prefixOk;
    $('prefix-error').textContent = prefixOk ? '' : `The prefix "${prefix}" cannot begin a C identifier: use letters, digits and _, not a digit first.`;
    const sectionOk = validSection($('section').value);
    $('section').setAttribute('aria-invalid', String(!sectionOk));
    $('section-error').hidden = sectionOk;
    $('section-error').textContent = sectionOk ? '' : 'A section name cannot hold ", \\ or a line break.';
    $('prefix').disabled = $('bare').checked;
    const display = chosenDisplay();
    $('display-note').hidden = !display;
    $('display-note').textContent = display ? `${display.name}: ${display.note}` : '';
    void o;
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
    if (e.target.closest && e.target.closest('#bin-viewer')) return;
    addFiles(Array.from(e.dataTransfer.files));
  });
  // Files and pictures from the clipboard; text pasted into a field stays there.
  let pasted = 0;
  document.addEventListener('paste', (e) => {
    const files = Array.from(e.clipboardData ? e.clipboardData.files : []);
    if (files.length === 0) return;
    e.preventDefault();
    addFiles(files.map((f) => {
      if (f.name && f.name !== 'image.png') return f;
      pasted += 1;
      return new File([f], `pasted ${pasted}.${(f.type.split('/')[1] || 'png').replace(/[^a-z0-9]/g, '')}`, { type: f.type });
    }));
  });
  $('zoom').addEventListener('change', () => { for (const box of document.querySelectorAll('.picture')) applyZoom(box); });

  for (const d of displays) {
    $('display').append(element('option', { value: d.key, textContent: d.name }));
  }
  $('display').addEventListener('change', () => {
    const display = chosenDisplay();
    if (display) $('byte-order').value = display.byte_order;
    $('byte-order').disabled = Boolean(display);
    refreshBatch();
  });
  for (const id of ['header', 'prefix', 'bare', 'byte-order', 'align', 'section']) {
    $(id).addEventListener('change', () => refreshBatch());
  }
  for (const id of ['prefix', 'section']) $(id).addEventListener('input', () => showOptionErrors(currentOptions()));
  $('copy-batch').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('batch').querySelector('[data-batch-line] code').textContent);
      $('copy-batch').textContent = 'Copied';
    } catch (e) {
      $('copy-batch').textContent = 'Select and copy';
    }
  });
  $('clear').addEventListener('click', () => {
    generation += 1;
    cancel('cards');
    cards.replaceChildren();
    state.clear();
    chosen = 0;
    finished = 0;
    for (const url of urls) URL.revokeObjectURL(url);
    urls.clear();
    $('batch').hidden = true;
    setState('Ready.');
  });
  $('firmware').hidden = !canEmbed;

  // --- The .bin viewer ----------------------------------------------------------
  async function viewBin() {
    const file = $('bin-file').files[0];
    const width = Number($('bin-width').value);
    const canvas = $('bin-picture');
    const message = $('bin-message');
    canvas.hidden = true;
    message.className = '';
    if (!file) { message.textContent = ''; return; }
    if (!Number.isInteger(width) || width < 1) { message.textContent = 'Give the picture\'s width in pixels.'; return; }
    const row = 2 * width;
    if (file.size === 0 || file.size % row !== 0) {
      message.className = 'error';
      message.textContent = `${file.name} has ${file.size} bytes, not a whole number of rows of ${width} pixels (${row} bytes each): ` +
        'check the width, or that the file is RGB565 with no header.';
      return;
    }
    const height = file.size / row;
    const bitmap = await run('view', { bin: file, width, height, littleEndian: $('bin-order').value === 'LITTLE_ENDIAN', swapRedBlue: false });
    await show(canvas, bitmap);
    canvas.hidden = false;
    message.textContent = `${width} × ${height} pixels, ${$('bin-order').value}.`;
  }
  for (const id of ['bin-file', 'bin-width', 'bin-order']) $(id).addEventListener('change', () => viewBin().catch((e) => { $('bin-message').textContent = String(e.message || e); }));

  ready.then(() => setState('Ready.'), (e) => setState(`This browser cannot run pixfold: ${e.message || e}`));
})();
