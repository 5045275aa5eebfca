import { decodeMessage, encodeFrame } from './codec';
import type { RealtimeEnvironment, RealtimeSocket } from './client';
import type { Frame } from './frame';
import type { RealtimeOutbox } from './outbox';

/** A socket that records what is sent and lets a test play the service's side. */
export class FakeSocket implements RealtimeSocket {
  readyState = 0;
  binaryType: BinaryType = 'blob';
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  sent: Frame[] = [];
  closedWith: number | undefined;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}

  send(data: string | Uint8Array): void {
    this.sent.push(decodeMessage(data));
  }

  close(code?: number): void {
    this.closedWith = code;
    this.readyState = 3;
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }

  receive(frame: Frame): void {
    this.onmessage?.({ data: encodeFrame(frame).slice().buffer } as MessageEvent);
  }

  /** The connection ends; 1006 is a network loss, the service's own codes say why it closed. */
  drop(code = 1006): void {
    this.readyState = 3;
    this.onclose?.({ code } as CloseEvent);
  }
}

/** An in-memory outbox with the stored order and failed marks of the real one. */
export class MemoryOutbox implements RealtimeOutbox {
  entries: { frame: Frame; failed: boolean }[] = [];

  put(frame: Frame): boolean {
    const previous = this.entries.find((entry) => entry.frame.id === frame.id);
    this.entries = this.entries.filter((entry) => entry !== previous);
    this.entries.push({ frame, failed: previous?.failed ?? false });
    return true;
  }

  remove(id: string): void {
    this.entries = this.entries.filter((entry) => entry.frame.id !== id);
  }

  markFailed(id: string): void {
    for (const entry of this.entries) if (entry.frame.id === id) entry.failed = true;
  }

  pending(): Frame[] {
    return this.entries.filter((entry) => !entry.failed).map((entry) => entry.frame);
  }
}

/** An environment whose sockets are FakeSockets and whose ticket answer a test chooses. */
export function fakeEnvironment(ticket: () => Promise<Response>) {
  const sockets: FakeSocket[] = [];
  const signals: AbortSignal[] = [];
  const env: RealtimeEnvironment = {
    createSocket: (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      return socket;
    },
    fetch: (_input, init) => {
      if (init?.signal) signals.push(init.signal);
      return ticket();
    },
    random: () => 0.5,
    now: () => Date.now(),
    socketUrl: () => 'ws://127.0.0.1:8787/v1/ws',
    ticketUrl: () => 'http://127.0.0.1:8787/v1/ws/ticket',
  };
  return { env, sockets, signals };
}
