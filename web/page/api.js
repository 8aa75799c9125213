// window.pixfold, for scripts and tests (docs/web.md, "Scripting
// interface"): the worker's runs as the cards use them, and the advice the
// cards give.
import { ready, convert, embed, prepare, canPrepare } from './engine.js';
import { adviceFor } from '../advice.js';

export function installApi() {
  const api = {
    ready,
    async convert(name, bytes) {
      return convert(name, bytes);
    },
    async embed(name, bytes, options) {
      return embed(name, bytes, options);
    },
    adviceFor,
  };
  // The 8-bit RGB copy (prepare.js), where the page was built with it.
  if (canPrepare) {
    api.prepare = async (name, bytes, options) => prepare(name, bytes, options);
  }
  window.pixfold = Object.freeze(api);
}
