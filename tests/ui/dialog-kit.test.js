// Readable failure text and id parsing of the dialog kit: pure logic, no DOM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { errorText, idOf, rows } from '../../ui/dialog-kit.js';
import { apiError } from '../../ui/platform.js';

const FALLBACK = 'The request could not be completed.';

test('errorText reads the body, then the data, then the message, then the failure itself', () => {
  const cases = [
    {
      name: 'detail and a list under a field name',
      error: { body: { detail: 'Not saved.', title: ['Too long.', 'Not unique.'] } },
      text: 'Not saved. title: Too long. Not unique.',
    },
    { name: 'non_field_errors without its name', error: { body: { non_field_errors: ['Clash.'], due_time: 'Bad time.' } }, text: 'Clash. due_time: Bad time.' },
    { name: 'nested records and arrays', error: { body: [{ reminders: { 0: ['Past.'] } }, 'Again.'] }, text: 'reminders: 0: Past. Again.' },
    { name: 'body wins over data and message', error: { body: 'From body', data: 'From data', message: 'From message' }, text: 'From body' },
    { name: 'data when the body is null', error: { body: null, data: { detail: 'From data' }, message: 'm' }, text: 'From data' },
    { name: 'the message of an error', error: new Error('Broken pipe'), text: 'Broken pipe' },
    { name: 'a text failure', error: 'Command list_request not found', text: 'Command list_request not found' },
    { name: 'a number failure', error: 503, text: '503' },
    { name: 'a record without body, data or message', error: { code: 'E1' }, text: 'code: E1' },
    { name: 'an API error keeps the field names', error: apiError(400, { title: ['Required.'] }, 'POST'), text: 'title: Required.' },
    { name: 'null', error: null, text: FALLBACK },
    { name: 'undefined', error: undefined, text: FALLBACK },
    { name: 'an empty message', error: new Error(''), text: FALLBACK },
    { name: 'an empty list', error: { body: [] }, text: FALLBACK },
    { name: 'a field holding null', error: { body: { title: null } }, text: `title: ${FALLBACK}` },
  ];
  for (const { name, error, text } of cases) assert.equal(errorText(error), text, name);
});

test('idOf turns digit texts into numbers and empty values into null', () => {
  const cases = [
    ['12', 12],
    ['007', 7],
    ['a1', 'a1'],
    ['', null],
    [null, null],
    [undefined, null],
    [12, 12],
    ['-3', '-3'],
    ['1.5', '1.5'],
    ['12345678901234567890', '12345678901234567890'],
  ];
  for (const [value, id] of cases) assert.equal(idOf(value), id, JSON.stringify(value));
});

test('rows takes an array, else its results, else nothing', () => {
  const list = [{ id: 1 }];
  assert.equal(rows(list), list);
  assert.equal(rows({ results: list, next: null }), list);
  for (const value of [null, undefined, {}, { results: 'x' }, 'text']) assert.deepEqual(rows(value), []);
});
