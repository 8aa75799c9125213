// Inlines the compiled programs, the scripts and the style into one HTML
// file that needs nothing else: node assemble.mjs OUT PAGE CSS JS... KEY=FACTORY=GLUE.js...
// Each GLUE.js is an emscripten module (MODULARIZE, its factory named FACTORY)
// whose .wasm lies beside it; the page finds it as pixfoldPrograms[KEY].
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const [out, page, css, ...rest] = process.argv.slice(2);
const scripts = rest.filter((a) => !a.includes('='));
const programs = rest.filter((a) => a.includes('=')).map((a) => a.match(/^([^=]+)=([^=]+)=(.*)$/s).slice(1));

// Nothing inlined may close its element early.
function inline(text, closing) {
  if (text.toLowerCase().includes(closing)) {
    throw new Error(`inlined text contains ${closing}`);
  }
  return text;
}

let body = '';
for (const [key, factory, glue] of programs) {
  const wasm = readFileSync(glue.replace(/\.js$/, '.wasm')).toString('base64');
  body += `<script>\n${inline(readFileSync(glue, 'utf8'), '</script')}\n</script>\n`;
  body += `<script>(window.pixfoldPrograms = window.pixfoldPrograms || {})[${JSON.stringify(key)}] = ` +
          `{ factory: ${factory}, wasm: "${wasm}" };</script>\n`;
}
for (const script of scripts) {
  body += `<script>\n${inline(readFileSync(script, 'utf8'), '</script')}\n</script>\n`;
}
const html = readFileSync(page, 'utf8')
  .replace('<!-- style -->', () => `<style>\n${inline(readFileSync(css, 'utf8'), '</style')}\n</style>`)
  .replace('<!-- scripts -->', () => body);
writeFileSync(`${out}.part`, html);
renameSync(`${out}.part`, out);
