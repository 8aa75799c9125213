// Downloads and copy buttons. Every object URL the page makes is kept here,
// so that Clear can release them.
import { element } from './dom.js';
import { Cancelled, copyText } from './engine.js';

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

// Text larger than this is copied only once the user says so: pasting tens
// of megabytes into an editor is rarely what was meant.
const askAbove = 64 * 1024;

export function sizeText(bytes) {
  if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
  if (bytes >= 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${bytes} bytes`;
}

// A button that copies a Blob's text (made by the worker when first asked
// for) to the clipboard without reading it into this page; above 64 KiB it
// first asks, saying the size.
export function copyBlobButton(label, make, name) {
  const button = element('button', { type: 'button', textContent: label, className: 'copy' });
  if (name) button.setAttribute('aria-label', name);
  const copy = async (blob) => {
    try {
      await copyText(blob);
      button.textContent = 'Copied';
    } catch (e) {
      button.textContent = 'Could not copy: download it instead';
    }
  };
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const blob = await make();
      if (blob.size <= askAbove) {
        await copy(blob);
        return;
      }
      button.nextElementSibling?.classList.contains('copy-ask') && button.nextElementSibling.remove();
      const yes = element('button', { type: 'button', textContent: `Copy ${sizeText(blob.size)}`, className: 'copy-confirm' });
      const no = element('button', { type: 'button', textContent: 'Cancel', className: 'copy-cancel' });
      const ask = element('span', { className: 'copy-ask', role: 'alert' },
        ` This array is ${sizeText(blob.size)} of text (${blob.size.toLocaleString('en')} bytes). Copy it all? `, yes, ' ', no);
      yes.addEventListener('click', async () => { ask.remove(); await copy(blob); button.focus(); });
      no.addEventListener('click', () => { ask.remove(); button.focus(); });
      button.after(ask);
      yes.focus();
    } catch (e) {
      if (!(e instanceof Cancelled)) button.textContent = `Could not copy: ${e.message || e}`;
    } finally {
      button.disabled = false;
    }
  });
  return button;
}
