// What each key press asks of the window, on the layouts people type on: a
// letter counts by the character it gives when that is ASCII, so Dvorak and
// AZERTY keys mean what is printed on them, and by its place otherwise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyOutcome } from '../../ui/app-menu.js';

/** A key press as the engine reports it. @param {Partial<KeyboardEvent>} fields */
const press = (fields) => /** @type {KeyboardEvent} */ ({ key: '', code: '', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...fields });

test('letter shortcuts work on layouts without Latin letters, by the key\'s place; a Latin letter wins over its place', async (t) => {
  const cases = [
    ['Ctrl+K on a Russian layout', { key: 'л', code: 'KeyK', ctrlKey: true }, { command: 'search' }],
    ['Ctrl+R on a Russian layout', { key: 'к', code: 'KeyR', ctrlKey: true }, { command: 'refresh' }],
    ['Ctrl+E on a Russian layout', { key: 'у', code: 'KeyE', ctrlKey: true }, { command: 'export' }],
    ['Ctrl+Z on a Russian layout', { key: 'я', code: 'KeyZ', ctrlKey: true }, { command: 'undo' }],
    ['Ctrl+Q on a Russian layout', { key: 'й', code: 'KeyQ', ctrlKey: true }, { command: 'quit' }],
    ['Ctrl+Q typed in a field still quits', { key: 'q', code: 'KeyQ', ctrlKey: true, typing: true }, { command: 'quit' }],
    ['Ctrl+comma on a Russian layout', { key: 'б', code: 'Comma', ctrlKey: true }, { command: 'settings' }],
    ['N on a Russian layout', { key: 'т', code: 'KeyN' }, { command: 'new-todo' }],
    ['Shift+N on a Russian layout', { key: 'Т', code: 'KeyN', shiftKey: true }, { command: 'new-category' }],
    ['T on a Greek layout', { key: 'τ', code: 'KeyT' }, { command: 'today' }],
    ['Meta+K on a Greek layout', { key: 'κ', code: 'KeyK', metaKey: true }, { command: 'search' }],
    ['Ctrl+K on Dvorak, where K sits on the V key', { key: 'k', code: 'KeyV', ctrlKey: true }, { command: 'search' }],
    ['Ctrl+V on Dvorak, pressed on the K key', { key: 'v', code: 'KeyK', ctrlKey: true }, null],
    ['Ctrl+semicolon on Dvorak, pressed on the Z key', { key: ';', code: 'KeyZ', ctrlKey: true }, null],
    ['Ctrl+comma on AZERTY, pressed on the M key', { key: ',', code: 'KeyM', ctrlKey: true }, { command: 'settings' }],
    ['Alt+3 on AZERTY, where the digit needs Shift', { key: '"', code: 'Digit3', altKey: true }, { view: 'day' }],
    ['a Russian letter typed in a field stays text', { key: 'т', code: 'KeyN', typing: true }, null],
  ];
  for (const [name, { typing = false, ...fields }, expected] of cases) {
    await t.test(name, () => assert.deepEqual(keyOutcome(press(fields), typing), expected));
  }
});
