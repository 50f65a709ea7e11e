// Reminders and desktop notifications: one timer armed for the next reminder
// instant of the open tasks, and the notices it and the writes ask for.
import { taskWindow, textOf } from './model.js';
import { messageOf } from './messages.js';
import { isRecord } from './store-records.js';
import { readTag, stopTimer } from './store-context.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./store-context.js').StoreContext} StoreContext
 * @typedef {{ key: string, at: number, title: string, body: string, todoId: any }} Occurrence
 */

const REARM_AT_MOST = 60 * 1000;
const NOTIFICATIONS_KEY = 'ui.list.notifications';
const NOTIFICATIONS_UNAVAILABLE = 'Notifications are unavailable: ';

/**
 * Every reminder instant of the open tasks, in task order.
 * @param {Todo[]} todos @returns {Occurrence[]}
 */
function occurrences(todos) {
  /** @type {Occurrence[]} */
  const found = [];
  for (const todo of todos) {
    if (todo.completed) continue;
    const reminders = Array.isArray(todo.reminders) ? todo.reminders : [];
    const body = textOf(todo.title);
    if (reminders.length > 0) {
      for (const reminder of reminders) {
        if (!isRecord(reminder)) continue;
        const remindAt = reminder.remind_at;
        const label = reminder.label == null || reminder.label === '' ? 'Task reminder' : String(reminder.label);
        const at = typeof remindAt === 'string' ? Date.parse(remindAt) : NaN;
        // Keyed by the instant, not its text: one instant written two ways fires once.
        found.push({ key: `${todo.id}:${reminder.id}:${at}`, at, title: label, body, todoId: todo.id });
      }
    } else if (todo.due_date && todo.due_time) {
      const window = taskWindow(todo);
      const at = window ? window.end.getTime() : NaN;
      found.push({ key: `${todo.id}:due:${at}`, at, title: 'Task due', body, todoId: todo.id });
    }
  }
  return found;
}

/** @param {StoreContext} context */
export function stopReminders(context) {
  stopTimer(context, 'reminder');
}

/**
 * Fires the reminders that are due and have not fired, and sets the timer for
 * the next one (at most a minute ahead, so a changed clock is noticed).
 * @param {StoreContext} context
 */
export function armReminders(context) {
  const { state, bridge, guards, reminders } = context;
  stopReminders(context);
  if (!state.notifications || typeof bridge.notify !== 'function' || !context.canSchedule) return;
  if (guards.closed || state.needsSignIn || !state.user) return;
  const epoch = guards.generation;
  const now = context.clock();
  let delay = REARM_AT_MOST;
  let kept = 0;
  for (const occurrence of occurrences(state.todos)) {
    if (!Number.isFinite(occurrence.at) || occurrence.at <= reminders.since || reminders.fired.has(occurrence.key)) continue;
    kept += 1;
    if (occurrence.at <= now) {
      reminders.fired.add(occurrence.key);
      void notify(context, occurrence.title, occurrence.body, epoch, occurrence.todoId);
    } else {
      delay = Math.min(delay, occurrence.at - now);
    }
  }
  if (kept === 0) return;
  context.timers.reminder = bridge.schedule(() => {
    context.timers.reminder = null;
    if (guards.current(epoch)) armReminders(context);
  }, Math.max(1, delay));
}

/**
 * Shows why notifications cannot be given, in place of the last such warning.
 * @param {StoreContext} context @param {any} cause
 */
function notificationFailure(context, cause) {
  const { state } = context;
  // A cause with no text of its own is shown as it is.
  const message = NOTIFICATIONS_UNAVAILABLE + messageOf(cause, String);
  const previous = state.notificationError;
  state.warnings = [...state.warnings.filter((warning) => warning !== previous), message];
  state.notificationError = message;
  context.emit();
}

/**
 * Asks for one desktop notification for the session of the epoch; never
 * fails. A notice about one open task names it, for the task's actions.
 * @param {StoreContext} context @param {string} title @param {string} body
 * @param {number} [epoch] @param {any} [todoId]
 */
export async function notify(context, title, body, epoch = context.guards.generation, todoId = null) {
  const { state, bridge, guards } = context;
  if (!state.notifications || typeof bridge.notify !== 'function' || !guards.current(epoch) || state.needsSignIn) return;
  try {
    if (context.keepsTags && (await readTag(context)) !== guards.tag) return;
    if (!guards.current(epoch)) return;
    await bridge.notify(title, body, todoId);
  } catch (error) {
    if (guards.current(epoch)) notificationFailure(context, error);
  }
}

/**
 * Follows the notification switch when the settings change in any window.
 * @param {StoreContext} context @param {any} change
 */
export function settingChanged(context, change) {
  if (!isRecord(change) || change.key !== NOTIFICATIONS_KEY) return;
  context.state.notifications = change.value === true;
  context.reminders.since = context.clock();
  armReminders(context);
  context.emit();
}

/** @param {StoreContext} context @param {number} epoch */
export async function readNotificationSwitch(context, epoch) {
  const { bridge, guards } = context;
  if (typeof bridge.getSetting !== 'function') return;
  try {
    const value = await bridge.getSetting(NOTIFICATIONS_KEY);
    if (guards.current(epoch)) context.state.notifications = value === true;
  } catch (error) {
    if (guards.current(epoch)) notificationFailure(context, error);
  }
}
