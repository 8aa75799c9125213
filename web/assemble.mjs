// Bundles the page's modules and inlines them, the compiled programs and the
// style into one HTML file that needs nothing else:
//
//   node assemble.mjs OUT PAGE CSS NODE_MODULES PAGE_ENTRY WORKER_ENTRY
//        [data:MODULE=FILE.json | KEY=FACTORY=GLUE.js]...
//
// esbuild (pinned in package-lock.json, installed in NODE_MODULES with
// fflate) bundles PAGE_ENTRY, an ES module, into the page's one script, and
// WORKER_ENTRY into the source of the page's worker (a Web Worker made from
// a Blob). Besides relative imports and npm packages, modules import:
//   program:KEY   (worker) the emscripten factory FACTORY of GLUE.js, a
//                 MODULARIZE module whose .wasm lies beside it;
//   pixfold:programs (page) { KEY: base64 of that .wasm }, compiled once
//                 by the page and handed to the worker;
//   pixfold:worker (page) the worker's source, a string;
//   MODULE        (page) the parsed FILE.json (a broken table stops the build).
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [out, page, css, nodeModules, pageEntry, workerEntry, ...rest] = process.argv.slice(2);
const esbuild = createRequire(path.join(path.resolve(nodeModules), 'noop.js'))('esbuild');
const programs = rest.filter((a) => /^[^=:]+=[^=]+=/.test(a)).map((a) => a.match(/^([^=]+)=([^=]+)=(.*)$/s).slice(1));
const data = new Map(rest.filter((a) => a.startsWith('data:')).map((a) => a.slice('data:'.length).match(/^([^=]+)=(.*)$/s).slice(1)));

// Virtual modules: name -> ES module source.
function virtual(modules) {
  return {
    name: 'pixfold',
    setup(build) {
      const names = Object.keys(modules).map((n) => n.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
      const filter = new RegExp(`^(${names.join('|')})$`);
      build.onResolve({ filter }, (a) => ({ path: a.path, namespace: 'pixfold' }));
      build.onLoad({ filter: /.*/, namespace: 'pixfold' }, (a) => ({ ...modules[a.path](), resolveDir: path.dirname(path.resolve(workerEntry)) }));
    },
  };
}

async function bundle(entry, modules) {
  const result = await esbuild.build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    format: 'iife',
    platform: 'browser',
    target: ['chrome100', 'firefox115'],
    nodePaths: [path.resolve(nodeModules)],
    // What the emscripten factories require runs under Node.js only.
    external: ['fs', 'path', 'crypto'],
    logLevel: 'error',
    legalComments: 'inline',
    plugins: [virtual(modules)],
  });
  return result.outputFiles[0].text;
}

const worker = await bundle(workerEntry, Object.fromEntries(programs.map(([key, factory, glue]) => [`program:${key}`, () => ({
  contents: `${readFileSync(glue, 'utf8')}\nexport default ${factory};\n`, loader: 'js',
})])));
const wasm = Object.fromEntries(programs.map(([key, , glue]) => [key, readFileSync(glue.replace(/\.js$/, '.wasm')).toString('base64')]));
const script = await bundle(pageEntry, {
  'pixfold:programs': () => ({ contents: JSON.stringify(wasm), loader: 'json' }),
  'pixfold:worker': () => ({ contents: `export default ${JSON.stringify(worker)};`, loader: 'js' }),
  ...Object.fromEntries(Array.from(data, ([name, file]) => [name, () => ({ contents: readFileSync(file, 'utf8'), loader: 'json' })])),
});

// Nothing inlined may close its element early.
function inline(text, closing) {
  if (text.toLowerCase().includes(closing)) throw new Error(`inlined text contains ${closing}`);
  return text;
}
const html = readFileSync(page, 'utf8')
  .replace('<!-- style -->', () => `<style>\n${inline(readFileSync(css, 'utf8'), '</style')}\n</style>`)
  .replace('<!-- scripts -->', () => `<script>\n${inline(script, '</script')}\n</script>`);
writeFileSync(`${out}.part`, html);
renameSync(`${out}.part`, out);
