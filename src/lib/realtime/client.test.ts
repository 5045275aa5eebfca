import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reconnectDelay, retryAfterMs } from './backoff';
import { RealtimeClient, signedOutCode, type RealtimeStatus } from './client';
import type { Frame } from './frame';
import { sendRealtime, sendRealtimeWhenConnected, installRealtimeSender } from './sendHook';
import { MemoryOutbox, fakeEnvironment } from './testing';

const ticketAnswer = (body: string, status = 200) => () => Promise.resolve(new Response(body, { status }));
const withTicket = ticketAnswer('{"ticket":"t k"}');

function setup(ticket: () => Promise<Response> = withTicket) {
  const fake = fakeEnvironment(ticket);
  const statuses: RealtimeStatus[] = [];
  const frames: Frame[] = [];
  const outbox = new MemoryOutbox();
  const client = new RealtimeClient('tok', { onStatus: (status) => statuses.push(status), onFrame: (frame) => frames.push(frame) }, 'u1', outbox, fake.env);
  return { ...fake, statuses, frames, outbox, client };
}

async function openClient(ticket: () => Promise<Response> = withTicket) {
  const rig = setup(ticket);
  rig.client.connect();
  await vi.advanceTimersByTimeAsync(0);
  rig.sockets[0]!.open();
  return rig;
}

const message = (id: string): Frame => ({ v: 1, type: 'msg.send', id, payload: { conversation_id: 'c1', kind: 'text', body: id } });
const sentTypes = (frames: Frame[]) => frames.map((frame) => `${frame.type}${frame.id && frame.type === 'msg.send' ? `:${frame.id}` : ''}`);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('timing rules', () => {
  it.each([
    [1, 1280, 1920],
    [2, 2560, 3840],
    [3, 5120, 7680],
    [4, 10240, 15360],
    [5, 10240, 15360],
    [6, 10240, 15360],
  ])('reconnect attempt %i waits within [%i, %i)', (attempt, low, high) => {
    expect(reconnectDelay(attempt, 0)).toBe(low);
    expect(reconnectDelay(attempt, 0.999999)).toBeLessThan(high);
    expect(reconnectDelay(attempt, 0.999999)).toBeGreaterThan(high - 1);
  });

  it.each<[unknown, number]>([
    [0, 60_000],
    [-5, 60_000],
    [undefined, 60_000],
    ['soon', 60_000],
    [7200, 3_600_000],
    [0.5, 1_000],
    [30, 30_000],
  ])('flood retry_after %s pauses %i ms', (value, ms) => {
    expect(retryAfterMs(value)).toBe(ms);
  });
});

describe('ticket and subprotocols', () => {
  it.each<[string, () => Promise<Response>, string, string[]]>([
    ['a ticket goes in the address with one subprotocol', withTicket, 'ws://127.0.0.1:8787/v1/ws?ticket=t+k', ['tavu.pb']],
    ['200 with an empty body falls back to the token', ticketAnswer(''), 'ws://127.0.0.1:8787/v1/ws', ['tavu.pb', 'tavu.jwt.tok']],
    ['a refused request falls back to the token', ticketAnswer('{"ticket":"x"}', 401), 'ws://127.0.0.1:8787/v1/ws', ['tavu.pb', 'tavu.jwt.tok']],
    ['a network failure falls back to the token', () => Promise.reject(new TypeError('offline')), 'ws://127.0.0.1:8787/v1/ws', ['tavu.pb', 'tavu.jwt.tok']],
  ])('%s', async (_name, ticket, url, protocols) => {
    const { client, sockets, statuses } = setup(ticket);
    client.connect();
    await vi.advanceTimersByTimeAsync(0);
    expect(sockets).toHaveLength(1);
    expect(new URL(sockets[0]!.url).searchParams.get('ticket') ?? '').toBe(new URL(url).searchParams.get('ticket') ?? '');
    expect(sockets[0]!.url.split('?')[0]).toBe(url.split('?')[0]);
    expect(sockets[0]!.protocols).toEqual(protocols);
    expect(statuses).toEqual(['connecting']);
  });

  it('a ticket slower than 10 s is a lost connection, and a reconnect follows', async () => {
    const { client, sockets, statuses, signals } = setup(() => new Promise(() => undefined));
    client.connect();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(statuses).toEqual(['connecting']);
    await vi.advanceTimersByTimeAsync(1);
    expect(statuses).toEqual(['connecting', 'closed']);
    expect(signals[0]!.aborted).toBe(true);
    expect(client.reconnectTimer).not.toBeNull();
    await vi.advanceTimersByTimeAsync(reconnectDelay(1, 0.5));
    expect(statuses).toEqual(['connecting', 'closed', 'connecting']);
    expect(sockets).toHaveLength(0);
  });

  it('a socket that does not open within 15 s is lost', async () => {
    const { client, sockets, statuses } = setup();
    client.connect();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(statuses).toEqual(['connecting', 'closed']);
    expect(sockets[0]!.closedWith).toBe(4000);
  });

  it('close() during the ticket request aborts it and creates no socket', async () => {
    let answer: (response: Response) => void = () => undefined;
    const { client, sockets, signals, statuses } = setup(() => new Promise((resolve) => (answer = resolve)));
    client.connect();
    client.close();
    answer(new Response('{"ticket":"late"}'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(signals[0]!.aborted).toBe(true);
    expect(sockets).toHaveLength(0);
    expect(statuses).toEqual(['connecting']);
  });
});

describe('liveness', () => {
  it('pings 25 s after opening and treats 45 s without pong (70 s in all) as a loss', async () => {
    const { sockets, statuses } = await openClient();
    const socket = sockets[0]!;
    await vi.advanceTimersByTimeAsync(24_999);
    expect(socket.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sentTypes(socket.sent)).toEqual(['ping']);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(sentTypes(socket.sent)).toEqual(['ping']); // one ping outstanding at a time
    await vi.advanceTimersByTimeAsync(19_999);
    expect(statuses).toEqual(['connecting', 'open']);
    await vi.advanceTimersByTimeAsync(1);
    expect(statuses).toEqual(['connecting', 'open', 'closed']);
    expect(socket.closedWith).toBe(4000);
  });

  it('only the pong of the outstanding ping resets the back-off; others still reach the handler', async () => {
    const { client, sockets, frames } = await openClient();
    client.attempt = 3;
    await vi.advanceTimersByTimeAsync(25_000);
    const ping = sockets[0]!.sent[0]!;
    sockets[0]!.receive({ v: 1, type: 'pong', id: 'someone-else' });
    expect(client.attempt).toBe(3);
    expect(client.pendingPing).toBe(ping.id);
    sockets[0]!.receive({ v: 1, type: 'pong', id: ping.id! });
    expect(client.attempt).toBe(0);
    expect(client.pendingPing).toBeNull();
    expect(frames.map((frame) => frame.id)).toEqual(['someone-else', ping.id]);
  });

  it('a close for an ended session stops for good and tells the owner once', async () => {
    const fake = fakeEnvironment(withTicket);
    const statuses: RealtimeStatus[] = [];
    const signedOut = vi.fn();
    const client = new RealtimeClient('tok', { onStatus: (s) => statuses.push(s), onFrame: () => undefined, onSignedOut: signedOut }, 'u1', new MemoryOutbox(), fake.env);
    client.connect();
    await vi.advanceTimersByTimeAsync(0);
    fake.sockets[0]!.open();
    fake.sockets[0]!.drop(signedOutCode);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(signedOut).toHaveBeenCalledTimes(1);
    expect(statuses).toEqual(['connecting', 'open', 'closed']);
    expect(fake.sockets).toHaveLength(1);
    expect(client.send(message('m1'))).toBe(false);
  });

  it('a socket dropped before its first pong keeps the back-off growing', async () => {
    const { client, sockets } = await openClient();
    sockets[0]!.drop();
    expect(client.attempt).toBe(1);
    await vi.advanceTimersByTimeAsync(reconnectDelay(1, 0.5));
    sockets[1]!.open();
    sockets[1]!.drop();
    expect(client.attempt).toBe(2);
  });

  it('ignores every event of a replaced socket', async () => {
    const { client, sockets, frames, statuses } = await openClient();
    const old = sockets[0]!;
    const { onmessage, onclose } = old;
    client.connect();
    await vi.advanceTimersByTimeAsync(0);
    onmessage!({ data: JSON.stringify({ v: 1, type: 'typing' }) } as MessageEvent);
    onclose!({ code: 1006 } as CloseEvent);
    expect(frames).toEqual([]);
    expect(statuses).toEqual(['connecting', 'open', 'connecting']);
    expect(old.closedWith).toBe(1000);
    expect(client.reconnectTimer).toBeNull();
  });

  it('drops an unreadable frame and stays up', async () => {
    const { sockets, frames, statuses } = await openClient();
    sockets[0]!.onmessage!({ data: '{not json' } as MessageEvent);
    sockets[0]!.receive({ v: 1, type: 'typing', payload: { conversation_id: 'c1', on: true } });
    expect(frames.map((frame) => frame.type)).toEqual(['typing']);
    expect(statuses).toEqual(['connecting', 'open']);
  });
});

describe('outbox and flood pauses', () => {
  it('flushes pending outbox frames 40 ms after opening, oldest first, skipping failed ones, each once', async () => {
    const rig = setup();
    rig.outbox.put(message('a'));
    rig.outbox.put(message('b'));
    rig.outbox.put(message('c'));
    rig.outbox.markFailed('b');
    rig.client.connect();
    await vi.advanceTimersByTimeAsync(0);
    rig.sockets[0]!.open();
    await vi.advanceTimersByTimeAsync(20);
    // Sent while the flush is due: the flush carries it.
    expect(rig.client.send(message('d'))).toBe(true);
    await vi.advanceTimersByTimeAsync(19);
    expect(rig.sockets[0]!.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sentTypes(rig.sockets[0]!.sent)).toEqual(['msg.send:a', 'msg.send:c', 'msg.send:d']);
    rig.client.send(message('e'));
    expect(sentTypes(rig.sockets[0]!.sent).at(-1)).toBe('msg.send:e');
  });

  it('acknowledges by msg.ok and by a msg.new carrying the client id; a non-retryable error fails the entry', async () => {
    const { client, sockets, outbox } = await openClient();
    for (const id of ['a', 'b', 'c']) client.send(message(id));
    sockets[0]!.receive({ v: 1, type: 'msg.ok', id: 'a', payload: { message_id: 'm1', seq: 1 } });
    sockets[0]!.receive({ v: 1, type: 'msg.new', payload: { id: 'm2', client_id: 'b' } });
    sockets[0]!.receive({ v: 1, type: 'error', id: 'c', payload: { code: 'forbidden', message: 'No' } });
    expect(outbox.entries).toEqual([{ frame: message('c'), failed: true }]);
  });

  it('pauses msg.send during flood.wait but lets other frames through, then flushes', async () => {
    const { client, sockets } = await openClient();
    const socket = sockets[0]!;
    socket.receive({ v: 1, type: 'flood.wait', payload: { retry_after: 30 } });
    expect(client.send(message('a'))).toBe(true);
    expect(client.send({ v: 1, type: 'typing', payload: { conversation_id: 'c1', on: true } })).toBe(true);
    expect(sentTypes(socket.sent)).toEqual(['typing']);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(sentTypes(socket.sent)).toEqual(['typing', 'ping']);
    await vi.advanceTimersByTimeAsync(1 + 40);
    expect(sentTypes(socket.sent)).toEqual(['typing', 'ping', 'msg.send:a']);
  });

  it('a retryable error pauses for 5 s and re-sends; during a flood pause it neither shortens it nor fails the message', async () => {
    const { client, sockets, outbox } = await openClient();
    const socket = sockets[0]!;
    await vi.advanceTimersByTimeAsync(40);
    client.send(message('a'));
    socket.receive({ v: 1, type: 'error', id: 'a', payload: { code: 'unavailable', retryable: true } });
    await vi.advanceTimersByTimeAsync(5_040);
    expect(sentTypes(socket.sent)).toEqual(['msg.send:a', 'msg.send:a']);

    socket.receive({ v: 1, type: 'flood.wait', payload: { retry_after: 20 } });
    socket.receive({ v: 1, type: 'error', id: 'a', payload: { code: 'unavailable', retryable: true } });
    expect(outbox.pending().map((frame) => frame.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(5_040);
    expect(sentTypes(socket.sent).filter((type) => type.startsWith('msg'))).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(sentTypes(socket.sent).filter((type) => type.startsWith('msg'))).toHaveLength(3);
  });

  it('a flood pause survives a reconnect', async () => {
    const { client, sockets } = await openClient();
    sockets[0]!.receive({ v: 1, type: 'flood.wait', payload: { retry_after: 30 } });
    client.send(message('a'));
    sockets[0]!.drop();
    await vi.advanceTimersByTimeAsync(reconnectDelay(1, 0.5));
    sockets[1]!.open();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(sentTypes(sockets[1]!.sent)).toEqual([]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sentTypes(sockets[1]!.sent)).toContain('msg.send:a');
  });

  it('falls back to JSON text when a frame cannot be encoded', async () => {
    const { client, sockets } = await openClient();
    expect(client.send({ v: 1, type: 'msg.read', id: 'r', payload: { conversation_id: 'c1', seq: 1.5 } })).toBe(true);
    expect(sockets[0]!.sent[0]!.payload).toEqual({ conversation_id: 'c1', seq: 1.5 });
  });

  it('send on a closed object returns false', async () => {
    const { client } = await openClient();
    client.close();
    expect(client.send({ v: 1, type: 'typing' })).toBe(false);
  });
});

describe('send hooks', () => {
  afterEach(() => installRealtimeSender(null));

  it('sendRealtime is false with no connection installed', () => {
    installRealtimeSender(null);
    expect(sendRealtime({ v: 1, type: 'call.ringing' })).toBe(false);
  });

  it('sendRealtimeWhenConnected retries every 180 ms until the socket takes the frame or time runs out', async () => {
    let accepting = false;
    const send = vi.fn(() => accepting);
    installRealtimeSender({ send });
    const result = sendRealtimeWhenConnected({ v: 1, type: 'call.invite' }, 1_000);
    await vi.advanceTimersByTimeAsync(360);
    expect(send).toHaveBeenCalledTimes(3);
    accepting = true;
    await vi.advanceTimersByTimeAsync(180);
    await expect(result).resolves.toBe(true);

    accepting = false;
    const late = sendRealtimeWhenConnected({ v: 1, type: 'call.invite' }, 1_000);
    await vi.advanceTimersByTimeAsync(1_100);
    await expect(late).resolves.toBe(false);
  });

  it('sendRealtimeWhenConnected stops when the frame is no longer wanted', async () => {
    const send = vi.fn(() => true);
    installRealtimeSender({ send });
    await expect(sendRealtimeWhenConnected({ v: 1, type: 'call.invite' }, 1_000, () => false)).resolves.toBe(false);
    expect(send).not.toHaveBeenCalled();
  });
});
