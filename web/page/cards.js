// The cards: one per chosen file, filled from one run of pixfold in the
// worker; its pictures, its views, and for a refused file what to do and
// the offer of an 8-bit RGB copy.
import { $, element, count, baseName } from './dom.js';
import { card as convertCard, picture, stored as storedPicture, prepare, cancel, Cancelled, canPrepare } from './engine.js';
import { pictureBox, drawPicture, fitWidth, forgetZoomed } from './pictures.js';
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
  return refreshBatch(doneEntries);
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
    convertCard(name, file, { previewWidth: fitWidth() }).then((result) => {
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
    // The RGB565 result as the card shows it; the other views are made
    // when chosen, the picture as stored by one more run of pixfold.
    const full = { width: result.width, height: result.height };
    const binView = (view) => (size) => picture(entry.bin, full.width, full.height, view, size);
    const preview = pictureBox('preview', `${base}: RGB565 result`, full, binView('result'));
    const stored = pictureBox('stored', `${base}: as stored`, full, (size) => storedPicture(name, entry.file, size));
    const swapped = pictureBox('diagnosis swapped', `${base}: diagnosis view, bytes swapped`, full, binView('swapped'));
    const rb = pictureBox('diagnosis rb', `${base}: diagnosis view, red and blue swapped`, full, binView('rb'));
    for (const box of [stored, swapped, rb]) box.hidden = true;
    entry.pictures = { result: preview, stored, swapped, rb };
    const frame = element('div', { className: 'frame' }, preview, stored, swapped, rb);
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
    await drawPicture(preview, result.preview);
  } else {
    card.append(element('p', { textContent: 'Too large to preview here; the .bin is complete.' }));
  }
  card.append(element('div', { className: 'draw' }), element('div', { className: 'embed' }));
  // Done once its links and the batch panel include it.
  await refresh();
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
  for (const [key, box] of Object.entries(entry.pictures)) {
    box.hidden = key !== view;
    // A view not shown keeps its picture fitted to the card, not zoomed tiles.
    if (box.hidden) forgetZoomed(box);
  }
  await drawPicture(entry.pictures[view]);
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
      const r = await prepare(entry.name, bytes, { background: drop.checked ? null : colour.value });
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
