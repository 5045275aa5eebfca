// Page side of the command bridge: `window.__TAVU_HOST__.invoke(command, args)`.
// It only relays JSON text to the isolated world through DOM events on this
// document, so frames of other documents can never reach the host.
(() => {
  'use strict';
  if (window.top !== window || window.__TAVU_HOST__) return;

  const pending = new Map();
  let lastId = 0;

  document.addEventListener('tavu-host-answer', (event) => {
    let answer;
    try {
      answer = JSON.parse(event.detail);
    } catch {
      return;
    }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(new Error(String(answer.error)));
  });

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      let detail;
      try {
        detail = JSON.stringify({ id, command: String(command), args });
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('tavu-host-call', { detail }));
    });

  Object.defineProperty(window, '__TAVU_HOST__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
