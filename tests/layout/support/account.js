// An account with enough in it to fill every view and dialog: tasks across
// the current week, timed and untimed, long titles and notes, nested and
// shared groups, calendar events, invitations, people and links to share
// with, and attachments. Dates count from the day the test runs.

/** @param {Date} day @param {number} offset @returns {string} YYYY-MM-DD, local */
function dayKey(day, offset) {
  const date = new Date(day.getFullYear(), day.getMonth(), day.getDate() + offset);
  const pad = (/** @type {number} */ value) => String(value).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** @param {Date} day @param {number} offset @param {string} time @returns {string} an instant, local */
function instant(day, offset, time) {
  const [hours, minutes] = time.split(':').map(Number);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + offset, hours, minutes).toISOString();
}

export const EDITED_TASK = 1;
export const GROUP = 20;

/** @param {Date} [today] */
export function layoutAccount(today = new Date()) {
  const task = (/** @type {number} */ id, /** @type {string} */ title, /** @type {any} */ fields = {}) => ({
    id, title, notes: '', access: 'owner', completed: false, priority: 2, category: null, reminders: [], attachments: [], ...fields,
  });
  const todos = [
    task(EDITED_TASK, 'Prepare the quarterly planning review with the whole product team and send the agenda', {
      notes: 'Collect the numbers from finance first.\nBook the large meeting room for the afternoon.\nAsk Bo for the roadmap slides.',
      category: 21, priority: 3, due_date: dayKey(today, 0), due_time: '14:30', estimated_minutes: 90,
      reminders: [{ id: 1, remind_at: instant(today, 0, '14:00'), label: 'Review starts soon' }],
      attachments: [{ id: 31 }, { id: 32 }], is_shared: true,
    }),
    task(2, 'Call the plumber', { due_date: dayKey(today, 0), due_time: '09:00', estimated_minutes: 15, category: 22 }),
    task(3, 'Water the plants', { due_date: dayKey(today, 0), category: 22, priority: 1 }),
    task(4, 'Draft the newsletter', { due_date: dayKey(today, 1), due_time: '10:00', estimated_minutes: 120, category: GROUP }),
    task(5, 'Dentist', { due_date: dayKey(today, 2), due_time: '16:15', estimated_minutes: 45 }),
    task(6, 'Renew the car insurance', { due_date: dayKey(today, -2), priority: 3 }),
    task(7, 'Read the architecture notes', { category: GROUP, estimated_minutes: 60 }),
    task(8, 'Shared shopping list', { access: 'write', owner_name: 'Bo Example', category: 23, due_date: dayKey(today, 3) }),
    task(9, 'Plan the team offsite', { due_date: dayKey(today, 4), due_time: '11:00', estimated_minutes: 180, category: 21 }),
    task(10, 'File the expenses', { completed: true, due_date: dayKey(today, -1), category: 21 }),
    task(11, 'Look over the contract from the landlord', { access: 'read', owner_name: 'Cy Example', due_date: dayKey(today, 5) }),
    task(12, 'Book train tickets', { due_date: dayKey(today, 1), due_time: '08:00', estimated_minutes: 20 }),
    // More work than today's working hours hold: its head is marked overcommitted.
    task(31, 'Finish the grant application', { due_date: dayKey(today, 0), estimated_minutes: 480, category: GROUP }),
  ];
  for (let id = 13; id <= 30; id += 1) {
    todos.push(task(id, `Follow-up item ${id - 12}`, { due_date: dayKey(today, (id % 9) - 2), category: id % 2 ? GROUP : 22 }));
  }
  return {
    seed: {
      user: { id: 1, name: 'Ann Example', username: 'ann@example.com', email: 'ann@example.com', first_name: 'Ann', last_name: 'Example' },
      todos,
      categories: [
        { id: GROUP, name: 'Work', color: '#2563eb', parent: null, access: 'owner', is_shared: true },
        { id: 21, name: 'Planning and reviews for the whole department', color: '#7c3aed', parent: GROUP, access: 'owner' },
        { id: 22, name: 'Home', color: '#16a34a', parent: null, access: 'owner' },
        { id: 23, name: 'Family', color: '#ea580c', parent: null, access: 'write', owner_name: 'Bo Example' },
      ],
      events: [
        { id: 'e1', summary: 'Stand-up', starts_at: instant(today, 0, '09:30'), ends_at: instant(today, 0, '09:45'), location: 'Room 2', feed_name: 'Work', colour: '#0ea5e9' },
        { id: 'e2', summary: 'Lunch with Di', starts_at: instant(today, 1, '12:30'), ends_at: instant(today, 1, '13:30'), feed_name: 'Personal', colour: '#f59e0b' },
        { id: 'e3', summary: 'Holiday', starts_at: instant(today, 3, '00:00'), ends_at: instant(today, 4, '00:00'), all_day: true, feed_name: 'Personal', colour: '#22c55e' },
      ],
      about: {
        app: 'List', version: '0.8.1', suiteVersion: '0.8.1', release: '0.8.1-r20', build: '', commit: 'cfa36b90',
        commitDate: '2026-12-10T09:12:44Z', modified: false, gitState: 'clean', built: '2026-12-10T09:30:05Z',
        target: 'x86_64-pc-linux-gnu', profile: 'release', shellVersion: '2.50.6',
      },
      invitations: [
        { id: 7, target_name: 'Garden', from_name: 'Bo Example', from_email: 'bo@example.com', access: 'write' },
        { id: 8, target_name: 'Budget for the renovation of the kitchen and the two bathrooms', from_name: '', from_email: 'cy.with.a.long.address@example.com', access: 'read' },
        { id: 9, target_name: 'Trip', from_email: 'di@example.com' },
      ],
    },
    extra: {
      shares: [
        { id: 1, todo: EDITED_TASK, person: 'Bo Example', email: 'bo@example.com', status: 'accepted', access: 'write' },
        { id: 2, todo: EDITED_TASK, person: '', email: 'cy@example.com', status: 'waiting', access: 'read', invite_url: 'https://pellory.app/invite/cy-5f2a9c' },
        { id: 3, category: GROUP, person: 'Di Example', email: 'di@example.com', status: 'accepted', access: 'read' },
      ],
      links: [{ id: 4, todo: EDITED_TASK, url: 'https://pellory.app/p/7c1e0f3b9a', is_active: true, show_completed: false }],
      attachments: [
        { id: 31, todo: EDITED_TASK, name: 'agenda-quarterly-planning-review-final-version-2.pdf', size_label: '1.2 MB', size_bytes: 1200000 },
        { id: 32, todo: EDITED_TASK, name: 'numbers.xlsx', size_label: '48 KB', size_bytes: 49152 },
      ],
      storage: { used_label: '1.2 MB', quota_label: '25 MB', free: 23800000 },
    },
  };
}
