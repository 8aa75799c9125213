// The batch panel (one pixfold_add_images line, the umbrella header and the
// ZIP) and each card's links, filled again whenever a card is done or an
// option changes. Identifiers come from the step program; cards whose
// identifiers collide (the same identifier or the same macros, upper-cased,
// as the CMake functions check) are marked and left out of the ZIP.
import { $, element, count, baseName } from './dom.js';
import { check, umbrella, zip, raw, sources, settled, canEmbed } from './engine.js';
import { blobLink, lazyLink, copyButton, copyBlobButton } from './downloads.js';
import { currentOptions, addImagesLine, embedArgs, chosenDisplay, showOptionErrors } from './display.js';

// done() gives the cards converted. A refresh waits until no card is
// converting, and refreshes asked for meanwhile are one: a batch of N
// files takes one run of the step program, not one a card.
let refreshing = Promise.resolve();
let waiting = null;
export function refreshBatch(done) {
  if (waiting) return waiting;
  waiting = refreshing.then(async () => {
    waiting = null;
    await settled('cards');
    return refreshNow(typeof done === 'function' ? done() : done);
  }).catch((e) => { $('state').textContent = `The page could not update the links: ${e.message || e}`; });
  refreshing = waiting;
  return waiting;
}

async function refreshNow(all) {
  const o = currentOptions();
  // Cards removed while waiting are left out.
  const done = all.filter((e) => e.card.isConnected);
  showOptionErrors();
  if (done.length === 0) {
    $('batch').hidden = true;
    return;
  }
  $('batch').hidden = false;
  const byName = new Map();
  let ids = done.map(() => null);
  if (o.valid && canEmbed) {
    // One run of the step program for the whole batch (--check).
    const checked = await check(done.map((e) => e.name), embedArgs(o));
    if (checked.images) ids = checked.images;
  }
  done.forEach((e, i) => {
    e.identifier = ids[i] && ids[i].identifier && ids[i].identifier !== '-' ? ids[i].identifier : null;
    e.check = ids[i] || null;
  });
  for (const e of done) {
    if (!e.identifier) continue;
    const key = e.identifier.toUpperCase();
    if (!byName.has(key)) byName.set(key, []);
    byName.get(key).push(e);
  }
  const collisions = Array.from(byName.values()).filter((list) => list.length > 1);
  const colliding = new Set(collisions.flat());

  for (const e of done) fillLinks(e, o, colliding.has(e));

  const names = done.map((e) => baseName(e.name));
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
  // A name the step program refuses (a C keyword, say) is left out too.
  const included = done.filter((e) => e.identifier && !colliding.has(e) && (!e.check || e.check.ok));
  if (!o.valid || !canEmbed) {
    downloads.replaceChildren();
  } else {
    const options = embedArgs(o);
    const header = lazyLink(baseName(o.header), 'umbrella', async () => {
      const r = await umbrella(included.map((e) => [e.name, e.identifier]), options);
      if (!r.blob) throw new Error(r.stdout + r.stderr);
      return r.blob;
    });
    const zipLink = lazyLink('pixfold-images.zip', 'zip', async () => {
      const r = await zip(included.map((e) => ({ name: e.name, file: e.file, identifier: e.identifier })), options);
      $('zip-note').textContent = r.problems.join(' ');
      $('zip-note').hidden = r.problems.length === 0 && colliding.size === 0;
      if (colliding.size) $('zip-note').textContent = `Left out of the ZIP: ${Array.from(colliding).map((e) => e.name).join(', ')}. ${$('zip-note').textContent}`;
      return r.zip;
    });
    downloads.replaceChildren(header, zipLink, element('span', { className: 'note', textContent: ` ${count(included.length, 'file')}` +
      (colliding.size ? `, ${colliding.size} left out (colliding names)` : '') }));
    $('zip-note').hidden = colliding.size === 0;
    $('zip-note').textContent = colliding.size ? `The ZIP leaves out ${Array.from(colliding).map((e) => e.name).join(', ')}.` : '';
  }
}

function fillLinks(entry, o, collides) {
  const { card, name } = entry;
  const base = baseName(name);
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
      const r = await raw(name, entry.file, o.effectiveOrder);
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
    // The .c and .h, made together in the worker, as Blobs.
    made = made || sources(name, entry.file, args, id).then((r) => {
      if (r.status !== 0) throw new Error(r.stdout + r.stderr);
      return r;
    });
    return made;
  };
  links.replaceChildren(lazyLink(`${id}.c`, 'c', async () => (await make()).c.blob),
                        lazyLink(`${id}.h`, 'h', async () => (await make()).h.blob),
                        copyBlobButton('Copy the C array', async () => (await make()).c.blob, `Copy the C array of ${base}`));
  const line = addImagesLine([base], o);
  box.replaceChildren(element('div', { className: 'cmake' },
    element('pre', {}, element('code', { textContent: line })), copyButton('Copy', line, `Copy the CMake line of ${base}`)),
    element('p', { className: 'note', textContent: 'This picture alone; the line above covers every file.' }));
  const display = chosenDisplay();
  if (display) {
    const code = display.draw.replaceAll('{id}', id).replaceAll('{ID}', id.toUpperCase());
    draw.replaceChildren(element('p', { className: 'note', textContent: `Drawing it with ${display.name}:` }),
      element('div', { className: 'cmake' }, element('pre', {}, element('code', { textContent: code })),
              copyButton('Copy', code, `Copy the ${display.name} line of ${base}`)));
  } else {
    draw.replaceChildren();
  }
}
