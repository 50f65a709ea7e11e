// A task another program asks the window to open waits for the store's
// first load to answer, whichever way it answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasLoaded, whenLoaded } from '../../ui/frame-events.js';

const before = { loading: false, user: null, needsSignIn: false, error: null };

test('the first load has answered once it ended with an account, with sign-in needed or with an error', () => {
  const cases = [
    ['before the load starts', before, false],
    ['reading, the saved copy shown', { ...before, loading: true, user: { id: 1 } }, false],
    ['read', { ...before, user: { id: 1 } }, true],
    ['signed out', { ...before, needsSignIn: true }, true],
    ['failed with nothing saved', { ...before, error: 'The list service could not be reached.' }, true],
    ['refreshing again after an error', { ...before, loading: true, error: 'Offline' }, false],
  ];
  for (const [name, state, loaded] of cases) assert.equal(hasLoaded(state), loaded, name);
});

test('waiting settles at the store change that ends the load, and leaves the store', async () => {
  const listeners = new Set();
  const store = {
    state: { ...before, loading: true },
    subscribe: (fn) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
  const change = (patch) => {
    Object.assign(store.state, patch);
    for (const fn of [...listeners]) fn(store.state);
  };
  let settled = false;
  const waiting = whenLoaded(store).then(() => {
    settled = true;
  });
  change({ user: { id: 1 } });
  await Promise.resolve();
  assert.equal(settled, false, 'the saved copy alone is not the load');
  change({ loading: false });
  await waiting;
  assert.equal(listeners.size, 0);
  await whenLoaded(store);
});
