// The quick add's date parser, loaded the first time the field is used so
// that the window's start does not pay for it.

/** @typedef {import('./quick-add.js').DateParser} DateParser */

/** @type {DateParser | null} */
let parser = null;
/** @type {Promise<DateParser> | null} */
let loading = null;
// A variable, not a literal, so that the type checker leaves the library alone.
const ADDRESS = './vendor/chrono-node/locales/en/index.js';

/** The parser, or null while it has not loaded. @returns {DateParser | null} */
export const dateParser = () => parser;

/**
 * Loads the parser once; `ready` runs when it has.
 * @param {() => void} [ready] @returns {Promise<DateParser>}
 */
export function loadDateParser(ready) {
  if (loading === null) {
    loading = import(ADDRESS).then((module) => {
      parser = module.GB;
      return /** @type {DateParser} */ (parser);
    });
  }
  if (ready !== undefined && parser === null) void loading.then(ready, () => {});
  return loading;
}
