// Dragging a task onto the week and day grids: onto a day's column to give
// it that day and the time the drop stands for, onto a "No time" cell to
// give it the day alone. Only a task the user may move now can be dragged.
import { allowed } from './actions.js';
import { dateKey } from './model.js';
import { dropTime } from './grid.js';
import { loadedTodo, rulesOf } from './frame-derive.js';
import { moveTodo } from './frame-ops.js';

/** @typedef {import('./frame.js').FrameContext} FrameContext */

const DRAG_TYPE = 'application/x-vantrel-todo';

/** @param {FrameContext} ctx @param {any} todo */
const movable = (ctx, todo) => todo !== undefined && allowed('move-to', rulesOf(ctx, todo));

/**
 * Listens for drags on the root; each drop runs as a frame action.
 * @param {FrameContext} ctx @param {<E extends Event>(handler: (event: E) => unknown) => (event: E) => unknown} thenFlush
 */
export function connectDragAndDrop(ctx, thenFlush) {
  /** @type {Element | null} */
  let dropTarget = null;
  /** Marks where a dragged task would land, and only there. @param {Element | null} target */
  const markDropTarget = (target) => {
    if (dropTarget === target) return;
    dropTarget?.classList.remove('is-drop-target');
    dropTarget = target;
    dropTarget?.classList.add('is-drop-target');
  };

  ctx.listen(ctx.root, 'dragstart', (/** @type {DragEvent} */ event) => {
    const source = /** @type {Element} */ (event.target).closest?.('[data-todo-id]');
    if (!source) return;
    const todo = loadedTodo(ctx, source.getAttribute('data-todo-id'));
    if (!event.dataTransfer || !movable(ctx, todo)) {
      event.preventDefault();
      return;
    }
    event.dataTransfer.setData(DRAG_TYPE, String(todo.id));
    event.dataTransfer.effectAllowed = 'move';
  });
  ctx.listen(ctx.root, 'dragover', (/** @type {DragEvent} */ event) => {
    const target = /** @type {Element} */ (event.target).closest?.('[data-drop-date]');
    if (!target || !event.dataTransfer || !Array.from(event.dataTransfer.types).includes(DRAG_TYPE)) {
      markDropTarget(null);
      return;
    }
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    markDropTarget(target);
  });
  ctx.listen(ctx.root, 'dragleave', (/** @type {DragEvent} */ event) => {
    if (!ctx.root.contains(/** @type {Node | null} */ (event.relatedTarget))) markDropTarget(null);
  });
  ctx.listen(ctx.root, 'dragend', () => markDropTarget(null));
  ctx.listen(ctx.root, 'drop', thenFlush((/** @type {DragEvent} */ event) => {
    markDropTarget(null);
    const target = /** @type {HTMLElement | null} */ (/** @type {Element} */ (event.target).closest?.('[data-drop-date]'));
    if (!target || !event.dataTransfer) return;
    const id = event.dataTransfer.getData(DRAG_TYPE);
    if (id === '') return;
    event.preventDefault();
    const todo = loadedTodo(ctx, id);
    const date = dateKey(target.dataset.dropDate);
    if (!movable(ctx, todo) || date === '') return;
    const dueTime = target.classList.contains('day-column') ? dropTime(event.clientY - target.getBoundingClientRect().top) : null;
    void moveTodo(ctx, todo, date, dueTime);
  }));
}
