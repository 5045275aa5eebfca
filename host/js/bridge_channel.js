// Isolated-world side of the command bridge (runs after qwebchannel.js, top frame only).
// Forwards calls from the page's document to the host object and answers back.
(() => {
  'use strict';
  if (window.top !== window) return;

  const documentToken = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const queued = [];
  let host = null;

  const answerPage = (id, ok, payload) => {
    const answer = ok ? { id, ok: true, value: payload } : { id, ok: false, error: payload };
    document.dispatchEvent(new CustomEvent('tavu-host-answer', { detail: JSON.stringify(answer) }));
  };

  const localCalls = new Map();
  let lastLocalId = 0;

  // Sends one call; `onAnswer(ok, payload)` receives the result.
  const send = (command, args, onAnswer) => {
    const callId = documentToken + ':' + ++lastLocalId;
    localCalls.set(callId, onAnswer);
    const argsJson = JSON.stringify(args ?? {});
    if (host) host.invoke(callId, command, argsJson);
    else queued.push([callId, command, argsJson]);
  };

  const onAnswered = (callId, ok, payload) => {
    const onAnswer = localCalls.get(callId);
    if (!onAnswer) return;
    localCalls.delete(callId);
    if (!ok) {
      onAnswer(false, payload);
      return;
    }
    try {
      onAnswer(true, JSON.parse(payload));
    } catch {
      onAnswer(false, 'geçersiz yanıt');
    }
  };

  document.addEventListener('tavu-host-call', (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    send(call.command, call.args, (ok, payload) => answerPage(call.id, ok, payload));
  });

  // The transport can appear a moment after the document does.
  const connect = (attemptsLeft) => {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (attemptsLeft > 0) setTimeout(() => connect(attemptsLeft - 1), 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      host = channel.objects.tavuHost;
      host.answered.connect(onAnswered);
      for (const [callId, command, argsJson] of queued.splice(0)) host.invoke(callId, command, argsJson);
    });
  };
  connect(500);

  window.__tavuOpenExternal = (url) => send('open_external', { url }, () => {});
})();
