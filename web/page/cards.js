// The cards: one per chosen file, filled from one run of pixfold in the
// worker; its pictures, its views, and for a refused file what to do and
// the offer of an 8-bit RGB copy.
import { $, element, count, baseName } from './dom.js';
import { run, cancel, Cancelled, canPrepare } from './engine.js';
import { blobLink, copyButton, releaseAll } from './downloads.js';
import { refreshBatch } from './batch.js';
import { adviceFor } from '../advice.js';

const cards = $('cards');

// What a card keeps: its File (a handle, not the bytes), the .bin as a Blob
// and what it draws.
const state = new Map();
let generation = 0;
let chosen = 0;
let finished = 0;

// The cards converted, in the page's order.
export function doneEntries() {
  return Array.from(state.values()).filter((e) => e.card.isConnected && e.bin);
}

// The batch panel and every card's links, again.
export function refresh() {
  return refreshBatch(doneEntries());
}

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

export function setState(text) {
  $('state').textContent = text;
}

function progress() {
  setState(finished === chosen ? `Ready. ${finished} of ${count(chosen, 'file')} done.`
    : `Converting: ${finished} of ${count(chosen, 'file')} done…`);
}

export function addFiles(files, { copyOf = null } = {}) {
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

export function clearCards() {
  generation += 1;
  cancel('cards');
  cards.replaceChildren();
  state.clear();
  chosen = 0;
  finished = 0;
  releaseAll();
  $('batch').hidden = true;
  setState('Ready.');
}

async function fillCard(entry, result) {
  const { card, name } = entry;
  const base = baseName(name);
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
    // What to do, from the file's first bytes and pixfold's lines.
    const head16 = new Uint8Array(await entry.file.slice(0, 16).arrayBuffer());
    const advice = adviceFor(name, head16, result.stdout + result.stderr);
    if (advice) {
      const box = element('div', { className: 'advice' }, element('p', { textContent: advice.text }));
      if (advice.commands) {
        const commands = advice.commands.join('\n');
        box.append(element('p', { textContent: 'Make an 8-bit RGB copy here, or on the command line, for example:' }),
                   element('pre', { textContent: commands }), copyButton('Copy the commands', commands, `Copy the commands for ${base}`));
      }
      card.append(box);
      if (advice.canCopy && canPrepare) card.append(copyOffer(entry));
    }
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
  await refresh();
  card.dataset.state = 'done';
}

// --- Pictures ------------------------------------------------------------------
// Shows a picture from the worker ({width, height, strips}) in box, one
// canvas per strip of rows, one strip a task, so that the page's thread
// is never held long; resolves when all are shown.
export async function show(box, picture) {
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

export function applyZoom(box, only) {
  const zoom = $('zoom').value;
  box.classList.toggle('fit', zoom === 'fit');
  for (const canvas of only ? [only] : box.querySelectorAll('canvas')) {
    canvas.style.width = zoom === 'fit' ? '' : `${canvas.width * Number(zoom)}px`;
    canvas.style.height = zoom === 'fit' ? '' : `${canvas.height * Number(zoom)}px`;
  }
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

// --- The 8-bit RGB copy ------------------------------------------------------------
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
