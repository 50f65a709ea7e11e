// What a screen reader should hear for a task row, and the check that finds
// words run together in what it hears.

const PRIORITIES = { 1: 'low', 3: 'high' };
const DAY = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', timeZone: 'UTC' });

/** @param {number} count @param {string} unit */
const counted = (count, unit) => (count ? `${count} ${unit}${count === 1 ? '' : 's'}` : '');

/**
 * The name of a task row's main button, from the task's record.
 * @param {any} todo the record as the list service gives it
 * @param {{ group: string | null, late: boolean }} facts the name of its
 *   group, and whether it is overdue now
 */
export function rowName(todo, { group, late }) {
  const parts = [todo.title];
  if (todo.completed) parts.push('completed');
  parts.push(`${PRIORITIES[todo.priority] ?? 'medium'} priority`);
  if (todo.due_date) {
    const time = todo.due_time ? ` ${todo.due_time.slice(0, 5)}` : '';
    parts.push(`due ${DAY.format(new Date(`${todo.due_date}T00:00Z`))}${time}`);
  }
  if (late) parts.push('late');
  const minutes = Math.round(todo.estimated_minutes ?? 0);
  if (minutes > 0) {
    parts.push(`estimate ${[counted(Math.floor(minutes / 60), 'hour'), counted(minutes % 60, 'minute')].filter(Boolean).join(' ')}`);
  }
  if (group) parts.push(`group ${group}`);
  if (todo.notes) parts.push('has notes');
  if (todo.owner_name) parts.push(`shared by ${todo.owner_name}`);
  else if (todo.is_shared) parts.push('shared');
  if (todo.access === 'read') parts.push('view only');
  return parts.join(', ');
}

// A lower-case letter inside a word straight before an upper-case letter or
// a digit ("Medium12", "WorkNotes"; "iOS" starts its word with it), and a
// digit straight before a letter that is not the h or m closing a duration
// ("20mWork", "5hours"; not "1h 30m").
const RUN_TOGETHER = [/(?<=[\p{L}\p{N}])\p{Ll}[\p{Lu}\p{N}]/u, /\p{N}(?![hm](?!\p{L}))\p{L}/u];

/**
 * Where a text runs two words, or a word and a number, together: the two
 * characters that meet, or null.
 * @param {string} text @returns {string | null}
 */
export function runTogether(text) {
  for (const pattern of RUN_TOGETHER) {
    const found = pattern.exec(text);
    if (found) return found[0];
  }
  return null;
}
