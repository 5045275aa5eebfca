import { realtimeUrl, serviceUrl } from '../api/addresses';
import { decodeMessage, encodeFrame } from './codec';
import { reconnectDelay, retryAfterMs } from './backoff';
import { type Frame, payloadOf } from './frame';
import { newFrameId } from './frameId';
import type { RealtimeOutbox } from './outbox';

export type RealtimeStatus = 'connecting' | 'open' | 'closed';

export interface RealtimeHandlers {
  onStatus(status: RealtimeStatus): void;
  onFrame(frame: Frame): void;
  /** The service closed the socket because this device's session ended: no reconnect follows. */
  onSignedOut?(): void;
}

/** The part of a WebSocket the connection uses. */
export interface RealtimeSocket {
  readonly readyState: number;
  binaryType: BinaryType;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  send(data: string | Uint8Array): void;
  close(code?: number): void;
}

/** Where the connection gets its socket, ticket, time and chance from; tests replace them. */
export interface RealtimeEnvironment {
  createSocket(url: string, protocols: string[]): RealtimeSocket;
  fetch: typeof globalThis.fetch;
  random(): number;
  now(): number;
  socketUrl(): string;
  ticketUrl(): string;
}

export const defaultRealtimeEnvironment: RealtimeEnvironment = {
  createSocket: (url, protocols) => new WebSocket(url, protocols) as RealtimeSocket,
  fetch: (...args) => globalThis.fetch(...args),
  random: Math.random,
  now: Date.now,
  socketUrl: () => realtimeUrl(),
  ticketUrl: () => serviceUrl('/v1/ws/ticket'),
};

const socketOpen = 1;
const ticketTimeoutMs = 10_000;
const openTimeoutMs = 15_000;
const pingIntervalMs = 25_000;
const pongTimeoutMs = 45_000;
const flushDelayMs = 40;
const retryableErrorPauseMs = 5_000;
const lostCode = 4000;
// The service's close code for a device whose session ended (logout, reset, removal elsewhere).
export const signedOutCode = 4401;

type TimerName = 'reconnectTimer' | 'flushTimer' | 'floodTimer' | 'connectTimer' | 'pongTimer';

/** The one realtime socket of a signed-in session: ticket, liveness, reconnects, flood pauses, outbox flush. */
export class RealtimeClient {
  ws: RealtimeSocket | null = null;
  token: string;
  userId: string;
  handlers: RealtimeHandlers;
  closedByUs = false;
  attempt = 0;
  pingTimer: ReturnType<typeof setInterval> | null = null;
  reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  flushTimer: ReturnType<typeof setTimeout> | null = null;
  floodTimer: ReturnType<typeof setTimeout> | null = null;
  connectTimer: ReturnType<typeof setTimeout> | null = null;
  pongTimer: ReturnType<typeof setTimeout> | null = null;
  pendingPing: string | null = null;
  ticketRequest: AbortController | null = null;
  generation = 0;
  /** When the service's flood pause ends (0: none); kept across reconnects. */
  floodUntil = 0;

  private readonly outbox: RealtimeOutbox;
  private readonly env: RealtimeEnvironment;

  constructor(token: string, handlers: RealtimeHandlers, userId: string, outbox: RealtimeOutbox, env: RealtimeEnvironment = defaultRealtimeEnvironment) {
    this.token = token;
    this.handlers = handlers;
    this.userId = userId;
    this.outbox = outbox;
    this.env = env;
  }

  setToken(token: string): void {
    this.token = token;
  }

  connect(): void {
    this.closedByUs = false;
    this.releaseConnection();
    const g = this.generation;
    this.handlers.onStatus('connecting');
    void this.openSocket(g);
  }

  send(frame: Frame): boolean {
    if (this.closedByUs) return false;
    if (frame.type === 'msg.send') {
      const stored = this.outbox.put(frame);
      // A due flush carries a stored frame; sending it now as well would send it twice.
      if (this.floodPaused() || (stored && this.flushTimer !== null)) return stored;
    }
    return this.transmit(frame);
  }

  flush(): void {
    if (this.closedByUs || this.floodPaused()) return;
    this.clearTimer('flushTimer');
    const g = this.generation;
    this.flushTimer = setTimeout(() => {
      this.clearTimer('flushTimer');
      if (!this.current(g)) return;
      for (const frame of this.outbox.pending()) this.transmit(frame);
    }, flushDelayMs);
  }

  ack(clientId: string): void {
    this.outbox.remove(clientId);
  }

  fail(clientId: string): void {
    this.outbox.markFailed(clientId);
  }

  close(): void {
    this.closedByUs = true;
    this.releaseConnection();
  }

  current(g: number): boolean {
    return !this.closedByUs && g === this.generation;
  }

  async openSocket(g: number): Promise<void> {
    if (!this.current(g)) return;
    let url = this.env.socketUrl();
    let protocols = ['tavu.pb', `tavu.jwt.${this.token}`];
    const abort = new AbortController();
    this.ticketRequest = abort;
    this.connectTimer = setTimeout(() => {
      if (this.current(g)) this.connectionLost();
    }, ticketTimeoutMs);
    const ticket = await this.requestTicket(abort.signal);
    if (ticket !== '') {
      const address = new URL(url);
      address.searchParams.set('ticket', ticket);
      url = address.href;
      protocols = ['tavu.pb'];
    }
    if (!this.current(g)) return;
    this.clearTimer('connectTimer');
    this.ticketRequest = null;
    let ws: RealtimeSocket;
    try {
      ws = this.env.createSocket(url, protocols);
    } catch {
      this.connectionLost();
      return;
    }
    ws.binaryType = 'arraybuffer';
    this.ws = ws;
    this.connectTimer = setTimeout(() => {
      if (this.current(g)) this.connectionLost();
    }, openTimeoutMs);
    const live = () => this.current(g) && this.ws === ws;
    ws.onopen = () => {
      if (live()) this.opened(g);
    };
    ws.onmessage = (event) => {
      if (live()) this.received(event.data);
    };
    ws.onclose = (event) => {
      if (!live()) return;
      if (event.code === signedOutCode) this.signedOut();
      else this.connectionLost();
    };
    // An error event is always followed by a close event.
    ws.onerror = () => undefined;
  }

  /** A ticket, or '' on any failure so the token subprotocol is used instead. */
  private async requestTicket(signal: AbortSignal): Promise<string> {
    try {
      const response = await this.env.fetch(this.env.ticketUrl(), { method: 'POST', headers: { Authorization: `Bearer ${this.token}` }, signal });
      const body = (await response.json().catch(() => ({}))) as unknown;
      const ticket = typeof body === 'object' && body !== null ? (body as Record<string, unknown>)['ticket'] : undefined;
      return response.ok && typeof ticket === 'string' ? ticket : '';
    } catch {
      return '';
    }
  }

  private opened(g: number): void {
    this.clearTimer('connectTimer');
    this.handlers.onStatus('open');
    if (!this.current(g)) return;
    this.pingTimer = setInterval(() => this.pingTick(g), pingIntervalMs);
    // A pause the service imposed before the reconnect still holds.
    const left = this.floodUntil - this.env.now();
    if (left > 0) this.deferFlush(left);
    else this.flush();
  }

  private pingTick(g: number): void {
    if (!this.current(g) || this.pendingPing !== null) return;
    const p = newFrameId();
    this.pendingPing = p;
    this.pongTimer = setTimeout(() => {
      if (this.current(g) && this.pendingPing === p) this.connectionLost();
    }, pongTimeoutMs);
    this.transmit({ v: 1, type: 'ping', id: p });
  }

  private received(data: unknown): void {
    try {
      const frame = decodeMessage(typeof data === 'string' ? data : new Uint8Array(data as ArrayBuffer));
      if (frame.type === 'pong' && this.pendingPing !== null && frame.id === this.pendingPing) {
        this.pendingPing = null;
        this.clearTimer('pongTimer');
        this.attempt = 0;
      }
      this.noteAck(frame);
      this.handlers.onFrame(frame);
    } catch {
      // An unreadable frame is dropped; the connection stays up.
    }
  }

  noteAck(frame: Frame): void {
    const p = payloadOf(frame);
    if (frame.type === 'msg.ok' && frame.id) {
      this.outbox.remove(frame.id);
    } else if (frame.type === 'msg.new' && typeof p['client_id'] === 'string' && p['client_id'] !== '') {
      this.outbox.remove(p['client_id']);
    } else if (frame.type === 'flood.wait') {
      this.deferFlush(retryAfterMs(p['retry_after']));
    } else if (frame.type === 'error' && frame.id) {
      // A retryable error during a pause stays pending: the flush that ends the pause re-sends it.
      if (p['retryable'] === true) {
        if (!this.floodPaused()) this.deferFlush(retryableErrorPauseMs);
      } else {
        this.outbox.markFailed(frame.id);
      }
    }
  }

  deferFlush(ms: number): void {
    this.clearTimer('flushTimer');
    this.clearTimer('floodTimer');
    const g = this.generation;
    this.floodUntil = this.env.now() + ms;
    this.floodTimer = setTimeout(() => {
      this.clearTimer('floodTimer');
      this.floodUntil = 0;
      if (this.current(g)) this.flush();
    }, ms);
  }

  transmit(frame: Frame): boolean {
    const ws = this.ws;
    if (this.closedByUs || !ws || ws.readyState !== socketOpen) return false;
    if (frame.type === 'msg.send' && this.floodPaused()) return false;
    let data: string | Uint8Array;
    try {
      data = encodeFrame(frame);
    } catch {
      try {
        data = JSON.stringify(frame);
      } catch {
        return false;
      }
    }
    try {
      ws.send(data);
      return true;
    } catch {
      this.connectionLost();
      return false;
    }
  }

  /** Reconnecting would only be refused again; the owner decides what comes next. */
  private signedOut(): void {
    this.close();
    this.handlers.onStatus('closed');
    this.handlers.onSignedOut?.();
  }

  connectionLost(): void {
    this.releaseConnection(lostCode);
    const g = this.generation;
    this.handlers.onStatus('closed');
    if (this.current(g)) this.scheduleReconnect();
  }

  releaseConnection(code = 1000): void {
    this.generation += 1;
    this.ticketRequest?.abort();
    this.ticketRequest = null;
    this.clearPing();
    for (const name of ['flushTimer', 'floodTimer', 'connectTimer', 'pongTimer', 'reconnectTimer'] as const) this.clearTimer(name);
    this.pendingPing = null;
    const ws = this.ws;
    this.ws = null;
    if (!ws) return;
    ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
    try {
      ws.close(code);
    } catch {
      // Already closed.
    }
  }

  clearTimer(name: TimerName): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }

  scheduleReconnect(): void {
    if (this.closedByUs || this.reconnectTimer !== null) return;
    this.attempt += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      if (!this.closedByUs) this.connect();
    }, reconnectDelay(this.attempt, this.env.random()));
  }

  clearPing(): void {
    if (this.pingTimer !== null) clearInterval(this.pingTimer);
    this.pingTimer = null;
  }

  private floodPaused(): boolean {
    return this.floodUntil > this.env.now();
  }
}
