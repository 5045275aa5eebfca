// Many realtime clients in one Node process: the client's own RealtimeClient (bundled by
// vite.config.ts) over `ws` sockets, one per signed-in device, with their status times recorded.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import WebSocket from 'ws';

/** The bundled client module in `bundleDir`. */
export function loadClientModule(bundleDir) {
  return import(pathToFileURL(join(bundleDir, 'connection.mjs')).href);
}

function nodeSocket(url, protocols) {
  const socket = new WebSocket(url, protocols);
  // The client detaches its handlers before closing; a late error must not become an uncaught one.
  socket.on('error', () => undefined);
  return socket;
}

export class Fleet {
  /**
   * `http` is a service.mjs httpClient: ticket requests share its small socket pool. `onFrame(member,
   * frame)` sees every frame a member receives.
   */
  constructor(clientModule, devices, origin, http, onFrame = () => undefined) {
    this.tickets = 0;
    const env = {
      createSocket: nodeSocket,
      fetch: async (url, init) => {
        const answer = await http.fetch(url, init);
        if (answer.ok) this.tickets += 1;
        return answer;
      },
      random: Math.random,
      now: Date.now,
      socketUrl: () => `${origin.replace(/^http/, 'ws')}/v1/ws`,
      ticketUrl: () => `${origin}/v1/ws/ticket`,
    };
    this.members = devices.map((device) => {
      const member = { device, status: 'idle', connectingAt: 0, openedAt: 0, opens: 0, attempts: 0, hellos: 0 };
      const handlers = {
        onStatus: (status) => {
          member.status = status;
          if (status === 'connecting') {
            member.connectingAt = performance.now();
            member.attempts += 1;
          }
          if (status !== 'open') return;
          member.openedAt = performance.now();
          member.opens += 1;
        },
        onFrame: (frame) => {
          if (frame.type === 'hello.ok') member.hellos += 1;
          onFrame(member, frame);
        },
      };
      member.client = new clientModule.RealtimeClient(device.token, handlers, device.userId, new clientModule.MemoryOutbox(), env);
      return member;
    });
  }

  count(status) {
    return this.members.filter((member) => member.status === status).length;
  }

  /** Connects every client, `batch` at a time, each batch waiting until its clients are open. */
  async connectAll(batch, timeoutMs) {
    for (let start = 0; start < this.members.length; start += batch) {
      const group = this.members.slice(start, start + batch);
      for (const member of group) member.client.connect();
      await waitFor(() => group.every((member) => member.status === 'open'), timeoutMs, () => `${group.filter((m) => m.status === 'open').length}/${group.length} of a batch open`);
    }
  }

  closeAll() {
    for (const member of this.members) member.client.close();
  }
}

/** Resolves once `done()` holds, checking every 20 ms; rejects after `timeoutMs` saying `progress()`. */
export async function waitFor(done, timeoutMs, progress = () => '') {
  const deadline = performance.now() + timeoutMs;
  while (!done()) {
    if (performance.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms: ${progress()}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
