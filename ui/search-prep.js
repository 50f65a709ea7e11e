// The search text of new task records is worked out in small slices between
// other work, ready for the first key of a search.
import { prepareSearch } from './model.js';

const SEARCH_SLICE = 250;

/**
 * @param {import('./frame.js').FrameContext} ctx
 * @returns {{ soon: () => void, stop: () => void }} `soon` prepares the store's tasks when they are new
 */
export function createSearchPrep(ctx) {
  /** @type {any[] | null} */
  let ready = null;
  let timer = 0;
  const soon = () => {
    const todos = ctx.store.state.todos;
    if (todos === ready || timer) return;
    let next = 0;
    const slice = () => {
      timer = 0;
      if (ctx.frame.stopped || ctx.store.state.todos !== todos) {
        soon();
        return;
      }
      prepareSearch(todos, next, next + SEARCH_SLICE);
      next += SEARCH_SLICE;
      if (next < todos.length) timer = ctx.win.setTimeout(slice, 0);
      else ready = todos;
    };
    timer = ctx.win.setTimeout(slice, 0);
  };
  return {
    soon,
    stop: () => {
      if (timer) ctx.win.clearTimeout(timer);
      timer = 0;
    },
  };
}
