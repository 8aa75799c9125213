// Downloads and copy buttons. Every object URL the page makes is kept here,
// so that Clear can release them.
import { element } from './dom.js';
import { Cancelled } from './engine.js';

const urls = new Set();

export function releaseAll() {
  for (const url of urls) URL.revokeObjectURL(url);
  urls.clear();
}

export function blobLink(blob, fileName, className) {
  const url = URL.createObjectURL(blob);
  urls.add(url);
  const a = element('a', { href: url, download: fileName, className, textContent: fileName });
  a.dataset.ready = '';
  return a;
}

// A download made only when asked for: the first click makes it (in the
// worker), then downloads it; the link keeps it (data-ready) until the
// options change.
export function lazyLink(fileName, className, make) {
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

// A button that copies text (or what a function gives) to the clipboard;
// name is what a screen reader announces, where the label alone would not
// say which of several buttons this is.
export function copyButton(label, text, name) {
  const button = element('button', { type: 'button', textContent: label, className: 'copy' });
  if (name) button.setAttribute('aria-label', name);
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
