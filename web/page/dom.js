// The two helpers every page module uses to reach and build elements.
export const $ = (id) => document.getElementById(id);

export function element(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) e.append(c);
  return e;
}

// "1 file", "2 files".
export const count = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;

// A file's name without its folders.
export const baseName = (name) => name.slice(name.lastIndexOf('/') + 1);
