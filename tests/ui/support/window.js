// A window for node: real EventTargets and timers, with the native command
// bridge scripted by the test (the native host cannot run here).

/**
 * A promise with its settle functions exposed.
 * @template T
 */
export function deferred() {
  /** @type {(value: T) => void} */
  let resolve = () => {};
  /** @type {(reason: any) => void} */
  let reject = () => {};
  /** @type {Promise<T>} */
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** Lets every queued promise continuation run. */
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

/**
 * @param {(command: string, args: Record<string, any>) => any} answer gives the
 *   reply of a command, or throws the text the command rejects with
 */
export function scriptedBridge(answer) {
  /** @type {{ command: string, args: Record<string, any> }[]} */
  const calls = [];
  /** @type {{ matches: (command: string, args: any) => boolean, onArrive: (call: any) => void, arrived: ReturnType<typeof deferred>, opened: ReturnType<typeof deferred> }[]} */
  const gates = [];

  async function invoke(command, args = {}) {
    const call = { command, args };
    calls.push(call);
    const index = gates.findIndex((gate) => gate.matches(command, args));
    if (index >= 0) {
      const [gate] = gates.splice(index, 1);
      gate.onArrive(call);
      gate.arrived.resolve(call);
      await gate.opened.promise;
    }
    return answer(command, args);
  }

  return {
    bridge: Object.freeze({ invoke }),
    calls,
    /** @param {string} command */
    count: (command) => calls.filter((call) => call.command === command).length,
    /**
     * Holds back the next matching call until the test opens the gate; the
     * call is then answered as usual.
     * @param {string} command @param {(args: any) => boolean} [test]
     * @param {(call: any) => void} [onArrive] runs as the call is held
     */
    gate(command, test = () => true, onArrive = () => {}) {
      const gate = {
        matches: (name, args) => name === command && test(args),
        onArrive,
        arrived: deferred(),
        opened: deferred(),
      };
      gates.push(gate);
      return { arrived: gate.arrived.promise, open: () => gate.opened.resolve(undefined) };
    },
  };
}

/**
 * @param {{ bridge?: any, account?: any, clipboard?: any }} [parts]
 */
export function fakeWindow({ bridge, account, clipboard } = {}) {
  const win = new EventTarget();
  const document = new EventTarget();
  Object.assign(document, { hidden: false });
  Object.assign(win, {
    __VANTREL__: bridge,
    Account: account,
    CustomEvent,
    document,
    navigator: clipboard ? { clipboard } : {},
    setTimeout: (fn, delay) => setTimeout(fn, delay),
    clearTimeout: (timer) => clearTimeout(timer),
  });
  return /** @type {any} */ (win);
}

/** @param {any} win @param {boolean} hidden */
export function setHidden(win, hidden) {
  win.document.hidden = hidden;
  win.document.dispatchEvent(new Event('visibilitychange'));
}
