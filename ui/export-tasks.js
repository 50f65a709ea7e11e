// Exporting the shown view: its tasks, in its order, saved where the person
// chooses, and a notice of where they went.
import { csvOf, exportName, exportRows, viewTasks } from './csv-export.js';
import { messageOf } from './messages.js';
import { resolvedView, viewContext, visible } from './frame-derive.js';
import { showToast } from './undo-notice.js';

/** @param {import('./frame.js').FrameContext} ctx */
export async function exportTasks(ctx) {
  const tasks = visible(ctx);
  const rows = exportRows(viewTasks(resolvedView(ctx, tasks), tasks, viewContext(ctx)), ctx.store.state.categories);
  let path;
  try {
    path = await ctx.platform.saveTextFile(exportName(ctx.now()), csvOf(rows));
  } catch (failure) {
    ctx.frame.localError = `Could not export the tasks: ${messageOf(failure)}`;
    ctx.render();
    return;
  }
  if (path === null) return;
  const count = rows.length - 1;
  ctx.frame.localError = '';
  showToast(ctx, `Exported ${count} task${count === 1 ? '' : 's'} to ${path}`);
}
