// Inlines the compiled programs, the scripts and the style into one HTML
// file that needs nothing else:
//   node assemble.mjs OUT PAGE CSS [JS | worker:JS | data:NAME=FILE.json | KEY=FACTORY=GLUE.js]...
// JS runs in the page, in order; each FILE.json becomes window[NAME] before it. The page's worker (a Web Worker made from
// a Blob, see page.js) runs every GLUE.js, then every worker:JS, in order;
// its source is the string window.pixfoldWorkerSource. Each GLUE.js is an
// emscripten module (MODULARIZE, its factory named FACTORY) whose .wasm lies
// beside it; the page finds the .wasm's bytes as pixfoldPrograms[KEY].wasm
// (base64) and compiles them once for the worker.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const [out, page, css, ...rest] = process.argv.slice(2);
const programs = rest.filter((a) => /^[^=:]+=[^=]+=/.test(a)).map((a) => a.match(/^([^=]+)=([^=]+)=(.*)$/s).slice(1));
const workerScripts = rest.filter((a) => a.startsWith('worker:')).map((a) => a.slice('worker:'.length));
const data = rest.filter((a) => a.startsWith('data:')).map((a) => a.slice('data:'.length).match(/^([^=]+)=(.*)$/s).slice(1));
const scripts = rest.filter((a) => !a.startsWith('worker:') && !a.startsWith('data:') && !/^[^=:]+=[^=]+=/.test(a));

// Nothing inlined may close its element early.
function inline(text, closing) {
  if (text.toLowerCase().includes(closing)) {
    throw new Error(`inlined text contains ${closing}`);
  }
  return text;
}

// A string literal that cannot close the script element it sits in.
const literal = (text) => JSON.stringify(text).replace(/</g, '\\u003c');

let worker = '';
let body = '';
for (const [key, factory, glue] of programs) {
  const wasm = readFileSync(glue.replace(/\.js$/, '.wasm')).toString('base64');
  worker += `${readFileSync(glue, 'utf8')}\n`;
  body += `<script>(window.pixfoldPrograms = window.pixfoldPrograms || {})[${JSON.stringify(key)}] = ` +
          `{ factory: ${JSON.stringify(factory)}, wasm: "${wasm}" };</script>\n`;
}
for (const script of workerScripts) worker += `${readFileSync(script, 'utf8')}\n`;
body += `<script>window.pixfoldWorkerSource = ${literal(worker)};</script>\n`;
for (const [name, file] of data) {
  // Parsed here, so that a broken table stops the build.
  const json = JSON.stringify(JSON.parse(readFileSync(file, 'utf8'))).replace(/</g, '\\u003c');
  body += `<script>window[${JSON.stringify(name)}] = ${json};</script>\n`;
}
for (const script of scripts) {
  body += `<script>\n${inline(readFileSync(script, 'utf8'), '</script')}\n</script>\n`;
}
const html = readFileSync(page, 'utf8')
  .replace('<!-- style -->', () => `<style>\n${inline(readFileSync(css, 'utf8'), '</style')}\n</style>`)
  .replace('<!-- scripts -->', () => body);
writeFileSync(`${out}.part`, html);
renameSync(`${out}.part`, out);
