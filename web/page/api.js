// window.pixfold, for scripts and tests (docs/web.md, "Scripting
// interface"): the worker's runs as the cards use them, and the advice the
// cards give.
import { ready, run, canPrepare } from './engine.js';
import { adviceFor } from '../advice.js';
import { toBytes } from '../bytes.js';

export function installApi() {
  const api = {
    ready,
    async convert(name, bytes) {
      return run('convert', { name: String(name), bytes: toBytes(bytes) });
    },
    async embed(name, bytes, options) {
      return run('embed', { name: String(name), bytes: toBytes(bytes), options: options || {} });
    },
    adviceFor,
  };
  // The 8-bit RGB copy (prepare.js), where the page was built with it.
  if (canPrepare) {
    api.prepare = async (name, bytes, options) => run('prepare', { name: String(name), bytes: toBytes(bytes), options });
  }
  window.pixfold = Object.freeze(api);
}
