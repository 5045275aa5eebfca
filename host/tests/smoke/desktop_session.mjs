// Starts the desktop host with its page open to the DevTools protocol, for tests and benchmarks.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import WebSocket from 'ws';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns a truthy value or `timeoutMs` passes.
export async function waitFor(what, probe, timeoutMs = 30000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One DevTools connection to a page target.
export class Cdp {
  static async connect(url) {
    const socket = new WebSocket(url, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    return new Cdp(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.lastId = 0;
    this.pending = new Map();
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      const call = this.pending.get(message.id);
      if (!call) return;
      this.pending.delete(message.id);
      if (message.error) call.reject(new Error(message.error.message));
      else call.resolve(message.result);
    });
    socket.on('close', () => {
      for (const call of this.pending.values()) call.reject(new Error('DevTools connection closed'));
      this.pending.clear();
    });
  }

  send(method, params = {}) {
    const id = ++this.lastId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // Evaluates an expression in the page (awaiting promises); throws the page's exception.
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (result.exceptionDetails) {
      const description = result.exceptionDetails.exception?.description ?? result.exceptionDetails.text;
      throw new Error(description);
    }
    return result.result.value;
  }

  close() {
    this.socket.close();
  }
}

// A running host process with its DevTools port.
export class DesktopHost {
  static async start(binary, env = {}) {
    const port = await freePort();
    const started = Date.now();
    const child = spawn(binary, [], {
      env: { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, ...env },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    const host = new DesktopHost(child, port, started);
    child.stderr.on('data', (chunk) => {
      host.stderr += chunk.toString();
    });
    return host;
  }

  constructor(child, port, started) {
    this.child = child;
    this.port = port;
    this.started = started;
    this.stderr = '';
    this.exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  // Connects to the page showing `urlPrefix`.
  async page(urlPrefix = 'tavu://app/') {
    const target = await waitFor(`a page at ${urlPrefix}`, async () => {
      const response = await fetch(`http://127.0.0.1:${this.port}/json/list`);
      const targets = await response.json();
      return targets.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
    });
    return Cdp.connect(target.webSocketDebuggerUrl);
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exit;
    clearTimeout(timer);
  }
}
