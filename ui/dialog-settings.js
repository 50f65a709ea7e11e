// The Settings dialog: the account's calendar choices, saved to the list
// service, and this computer's appearance, notification, background and
// keyboard choices, saved through the platform bridge; also signing out.

import { textOf } from './model.js';
import { button, checkbox, createDialog, field, input, node, refreshAfter, section, select, uniqueId } from './dialog-kit.js';
import { isRecord, platformOf } from './dialog-records.js';
import { SINGLE_KEYS_KEY } from './app-menu.js';
import { DEFAULT_WORKING_HOURS, WORKING_HOURS_KEY, workingHoursOf, workingHoursProblem } from './daily-load.js';

/**
 * @typedef {import('./dialog-kit.js').Dialog} Dialog
 * @typedef {{ dayStarts: HTMLInputElement, dayEnds: HTMLInputElement }} WorkingHoursFields
 * @typedef {{ keepRunning: HTMLInputElement, startAtLogin: HTMLInputElement }} BackgroundFields
 * @typedef {WorkingHoursFields & BackgroundFields & {
 *   weekStart: HTMLSelectElement, weekends: HTMLInputElement, zone: HTMLInputElement,
 *   theme: HTMLSelectElement, view: HTMLSelectElement, notifications: HTMLInputElement, singleKeys: HTMLInputElement,
 * }} SettingsFields
 * @typedef {{ dialog: Dialog, store: any, platform: any, doc: Document, fields: SettingsFields }} SettingsContext
 */

const BAD_ZONE = 'Choose a valid time zone, such as Europe/London.';
// Used when no address of the account site is stored.
const ACCOUNT_SITE = 'https://account.pellory.app';
const FALLBACK_ZONES = ['UTC', 'Europe/London', 'America/Chicago'];
const THEMES = /** @type {const} */ ([['system', 'System'], ['light', 'Light'], ['dark', 'Dark']]);
const VIEW_CHOICES = /** @type {const} */ ([
  ['list', 'List'], ['week', 'Week'], ['day', 'Day'], ['timeline', 'Timeline'], ['focus', 'Focus'],
]);
const SETTINGS_EVENT = 'vantrel-settings-change';
// Closing the window hides it and the process goes on; the native side reads it at every close.
const BACKGROUND_KEY = 'ui.list.background';

/** A time field's value as HH:MM, whether or not the engine adds seconds. @param {HTMLInputElement} control */
const clockOf = (control) => control.value.slice(0, 5);

/** @param {readonly (readonly [string, string])[]} choices @param {unknown} value */
const isChoice = (choices, value) => choices.some(([choice]) => choice === value);

/** @returns {string[]} the time-zone names the web view knows */
function knownZones() {
  const intl = /** @type {any} */ (Intl);
  try {
    if (typeof intl.supportedValuesOf === 'function') {
      const zones = intl.supportedValuesOf('timeZone');
      if (Array.isArray(zones) && zones.length > 0) return zones;
    }
  } catch {
    // A web view that cannot list its zones still gets the common ones.
  }
  return FALLBACK_ZONES;
}

/** @param {string} zone @returns {boolean} */
function isUsableZone(zone) {
  try {
    new Intl.DateTimeFormat('en-GB', { timeZone: zone }).format(new Date());
    return true;
  } catch {
    return false;
  }
}

/**
 * Opens the Settings dialog.
 * @param {any} store
 * @returns {Promise<any>} the updated user record (or true) after saving,
 *   `signedOut` after signing out, null when closed
 */
export async function showSettings(store) {
  const platform = platformOf(store);
  const doc = document;
  const user = store.state.user;
  const dialog = createDialog('Settings', null, store);
  dialog.element.classList.add('list-settings');
  accountSection(dialog, platform, user);
  /** @type {SettingsFields} */
  const fields = {
    ...calendarSection(dialog.body, user),
    ...appearanceSection(dialog.body, doc),
    ...backgroundSection(dialog.body),
    singleKeys: keyboardSection(dialog.body),
  };
  dialog.submit('Save settings', () => saveSettings({ dialog, store, platform, doc, fields }));
  dialog.action('Sign out', () => signOut(dialog, store), 'list-danger');
  // The lock gives each control back the state it had, so the box follows once it is lifted.
  void dialog.run(() => loadSettings(platform, fields)).then(() => followKeepRunning(fields));
  return dialog.result;
}

/** @param {Dialog} dialog @param {any} platform @param {any} user */
function accountSection(dialog, platform, user) {
  const account = section(dialog.body, 'Pellory account');
  account.append(
    node('p', textOf(user?.email) || 'Signed out', 'list-settings-email'),
    node('p', 'Manage your name, email and password in your Pellory account.', 'list-hint'),
    button('Manage account', () => dialog.run(async () => {
      const site = await platform.getSetting('accountSite');
      await platform.openExternal(typeof site === 'string' && site.startsWith('https://') ? site : ACCOUNT_SITE);
    })),
  );
}

/** @param {HTMLElement} body @param {any} user */
function calendarSection(body, user) {
  const calendar = section(body, 'Calendar');
  const weekStart = field(calendar, 'Week starts on', select([[0, 'Monday'], [6, 'Sunday']], user?.week_starts_on ?? 0));
  const weekends = checkbox(calendar, 'Show weekends', user?.show_weekend === true);
  const zone = zoneField(calendar, user);
  return { weekStart, weekends, zone, ...workingHoursFields(calendar) };
}

/** The account's time zone, offered the zones the web view knows. @param {HTMLElement} calendar @param {any} user */
function zoneField(calendar, user) {
  const zone = field(calendar, 'Account time zone',
    input('text', textOf(user?.timezone) || 'UTC', { required: true, maxLength: 64, autocomplete: 'off' }),
    'Used for automatic completion and deadlines, e.g. Europe/London.');
  const zones = node('datalist');
  zones.id = uniqueId('list-zones');
  for (const name of knownZones()) {
    const option = node('option');
    option.value = name;
    zones.append(option);
  }
  zone.setAttribute('list', zones.id);
  calendar.append(zones);
  return zone;
}

/** @param {HTMLElement} calendar @returns {WorkingHoursFields} */
function workingHoursFields(calendar) {
  const hoursPair = node('div', null, 'list-field-pair');
  const dayStarts = field(hoursPair, 'Working day starts', input('time', DEFAULT_WORKING_HOURS.start, { required: true }));
  const dayEnds = field(hoursPair, 'Working day ends', input('time', DEFAULT_WORKING_HOURS.end, { required: true }));
  const hours = { dayStarts, dayEnds };
  const hoursHint = node('p', 'The week and day views weigh each day’s tasks against these hours, less its events.', 'list-hint');
  hoursHint.id = uniqueId('list-hours-hint');
  for (const control of [dayStarts, dayEnds]) {
    control.setAttribute('aria-describedby', hoursHint.id);
    control.addEventListener('input', () => checkHours(hours));
  }
  calendar.append(hoursPair, hoursHint);
  return hours;
}

/**
 * A working day that ends before it starts is the end field's error, shown on saving.
 * @param {WorkingHoursFields} hours
 */
function checkHours({ dayStarts, dayEnds }) {
  const start = clockOf(dayStarts);
  const end = clockOf(dayEnds);
  const problem = start && end ? workingHoursProblem(start, end) : '';
  dayEnds.setCustomValidity(problem);
  if (problem) dayEnds.setAttribute('aria-invalid', 'true');
  else dayEnds.removeAttribute('aria-invalid');
}

/** @param {HTMLElement} body @param {Document} doc */
function appearanceSection(body, doc) {
  const appearance = section(body, 'Appearance');
  const mark = doc.documentElement.getAttribute('data-theme');
  const theme = field(appearance, 'Theme', select(THEMES, isChoice(THEMES, mark) ? mark : 'system'));
  const view = field(appearance, 'Default view', select(VIEW_CHOICES, 'list'));
  const notifications = checkbox(appearance, 'Enable task notifications while Vantrel is open', false,
    'Shows reminders and automatic-completion notifications while this app is running.');
  return { theme, view, notifications };
}

/** @param {HTMLElement} body @returns {BackgroundFields} */
function backgroundSection(body) {
  const background = section(body, 'Background');
  const keepRunning = checkbox(background, 'Keep reminders running when the window is closed', false,
    'Closing the window hides it and Vantrel goes on showing reminders. Quit from the menu (Ctrl+Q) to end it.');
  const startAtLogin = checkbox(background, 'Start at login', false,
    'Starts Vantrel hidden when you log in, so that reminders come without opening it.');
  const fields = { keepRunning, startAtLogin };
  keepRunning.addEventListener('change', () => followKeepRunning(fields));
  followKeepRunning(fields);
  return fields;
}

/**
 * Start at login only while the process is kept running: off, it goes off too.
 * @param {BackgroundFields} fields
 */
function followKeepRunning({ keepRunning, startAtLogin }) {
  startAtLogin.disabled = !keepRunning.checked;
  if (!keepRunning.checked) startAtLogin.checked = false;
}

/** @param {HTMLElement} body @returns {HTMLInputElement} */
function keyboardSection(body) {
  const keyboard = section(body, 'Keyboard');
  return checkbox(keyboard, 'Single-key shortcuts', true,
    'N, T, / and ? act without Ctrl or Alt. Turn off if you use speech input or type into the window by accident.');
}

/** Puts this computer's stored choices into the fields. @param {any} platform @param {SettingsFields} fields */
async function loadSettings(platform, fields) {
  const [storedTheme, storedView, storedNotifications, storedWorkingHours, storedSingleKeys, storedBackground, startsAtLogin] = await Promise.all([
    platform.getSetting('uiTheme'), platform.getSetting('ui.list.view'), platform.getSetting('ui.list.notifications'),
    platform.getSetting(WORKING_HOURS_KEY), platform.getSetting(SINGLE_KEYS_KEY), platform.getSetting(BACKGROUND_KEY),
    platform.invoke('autostart_enabled'),
  ]);
  if (isChoice(THEMES, storedTheme)) fields.theme.value = storedTheme;
  if (isChoice(VIEW_CHOICES, storedView)) fields.view.value = storedView;
  fields.notifications.checked = storedNotifications === true;
  fields.singleKeys.checked = storedSingleKeys !== false;
  fields.keepRunning.checked = storedBackground === true;
  fields.startAtLogin.checked = fields.keepRunning.checked && startsAtLogin === true;
  const storedHours = workingHoursOf(storedWorkingHours);
  fields.dayStarts.value = storedHours.start;
  fields.dayEnds.value = storedHours.end;
  checkHours(fields);
}

/** @param {SettingsContext} context */
async function saveSettings({ dialog, store, platform, doc, fields }) {
  const { theme, view } = fields;
  const timezone = fields.zone.value.trim();
  if (!isUsableZone(timezone)) throw new Error(BAD_ZONE);
  const updated = await store.request('PATCH', 'auth/me/', {
    week_starts_on: Number(fields.weekStart.value),
    show_weekend: fields.weekends.checked,
    timezone,
  });
  // The frame reads the user at its next draw; the refresh below follows.
  if (isRecord(updated)) store.state.user = updated;
  await platform.setSetting('uiTheme', theme.value);
  await platform.setSetting('ui.list.view', view.value);
  await platform.setSetting('ui.list.notifications', fields.notifications.checked);
  await platform.setSetting(WORKING_HOURS_KEY, { start: clockOf(fields.dayStarts), end: clockOf(fields.dayEnds) });
  await platform.setSetting(SINGLE_KEYS_KEY, fields.singleKeys.checked);
  await platform.setSetting(BACKGROUND_KEY, fields.keepRunning.checked);
  // Written afresh each time, so that the entry starts the program where it is now.
  await platform.invoke('autostart_set', { enabled: fields.keepRunning.checked && fields.startAtLogin.checked });
  if (theme.value === 'system') doc.documentElement.removeAttribute('data-theme');
  else doc.documentElement.setAttribute('data-theme', theme.value);
  doc.defaultView?.dispatchEvent(new CustomEvent(SETTINGS_EVENT, {
    detail: { theme: theme.value, defaultView: view.value },
  }));
  dialog.dirty = false;
  await refreshAfter(store, dialog);
  dialog.close(isRecord(updated) ? updated : true);
}

/** @param {Dialog} dialog @param {any} store */
async function signOut(dialog, store) {
  const yes = await dialog.confirm('Sign out?', 'Sign out of Vantrel on this computer?', 'Sign out');
  if (!yes) return;
  // Closed first: signing out changes the account, which would otherwise
  // close this dialog as taken over by another account.
  dialog.close({ signedOut: true });
  await store.signOut();
}
