import { describe, expect, it } from 'vitest';
import vectors from '../../../tests/vectors/frames.json';
import { FrameEncodeError, decodeFrame, decodeMessage, encodeFrame } from './codec';
import type { Frame } from './frame';

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function bytesOf(text: string): Uint8Array {
  return Uint8Array.from(text.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

describe('shared frame vectors', () => {
  it.each(vectors.frames.map((vector) => [vector.name, vector] as const))('%s decodes to its frame', (_name, vector) => {
    expect(decodeFrame(bytesOf(vector.hex))).toEqual(vector.frame);
  });

  it.each(vectors.frames.filter((vector) => vector.encode).map((vector) => [vector.name, vector] as const))('%s encodes to its bytes', (_name, vector) => {
    expect(hex(encodeFrame(vector.frame as Frame))).toBe(vector.hex);
  });
});

describe('payload encoding rules', () => {
  const roundTrip = (type: string, payload: unknown) => decodeFrame(encodeFrame({ v: 1, type, payload })).payload;

  it.each<[string, string, unknown, unknown]>([
    ['text "0" is a literal zero', 'msg.read', { conversation_id: 'c', seq: '0' }, { conversation_id: 'c', seq: 0 }],
    ['a non-numeric integer is skipped', 'msg.read', { conversation_id: 'c', seq: 'soon' }, { conversation_id: 'c' }],
    ['a numeric text integer is written', 'msg.read', { conversation_id: 'c', seq: '12' }, { conversation_id: 'c', seq: 12 }],
    ['booleans: 1 and "true" are true', 'call.answer', { call_id: 'x', sfu: 'true' }, { call_id: 'x', sfu: true }],
    ['booleans: false is never written', 'call.answer', { call_id: 'x', sfu: false }, { call_id: 'x' }],
    ['empty texts are skipped', 'msg.delete', { conversation_id: '', message_id: 'm' }, { message_id: 'm' }],
    ['fields outside the schema stay off the wire', 'call.answer', { call_id: 'x', conversation_id: 'c' }, { call_id: 'x' }],
    ['a time in seconds becomes milliseconds', 'msg.new', { id: 'm', created_at: 1_700_000_000 }, { id: 'm', created_at: '2023-11-14T22:13:20.000Z' }],
    ['a time as text is parsed', 'msg.new', { id: 'm', created_at: '2026-01-02T03:04:05.678Z' }, { id: 'm', created_at: '2026-01-02T03:04:05.678Z' }],
    ['an unparsable time is skipped', 'msg.new', { id: 'm', created_at: 'yesterday' }, { id: 'm' }],
    ['milliseconds far beyond 32 bits survive', 'hello.ok', { server_time: 8_640_000_000_000_000 }, { server_time: 8_640_000_000_000_000 }],
    ['no schema field present: JSON text', 'msg.read', { note: 'x' }, { note: 'x' }],
    ['a type without schema carries JSON', 'friend.event', { kind: 'added' }, { kind: 'added' }],
  ])('%s', (_name, type, payload, expected) => {
    expect(roundTrip(type, payload)).toEqual(expected);
  });

  it('writes v as 1 when it is missing and leaves out an absent payload', () => {
    expect(hex(encodeFrame({ type: 'ping', id: 'abc' } as Frame))).toBe('0801120470696e671a03616263');
  });

  it.each([1.5, -3, Number.MAX_SAFE_INTEGER + 2])('throws for the integer %s, so the caller falls back to JSON', (seq) => {
    expect(() => encodeFrame({ v: 1, type: 'msg.read', payload: { conversation_id: 'c', seq } })).toThrow(FrameEncodeError);
  });
});

describe('received messages', () => {
  it('reads text and brace-led bytes as JSON frames', () => {
    const frame = { v: 1, type: 'msg.update', payload: { id: 'm1' } };
    expect(decodeMessage(JSON.stringify(frame))).toEqual(frame);
    expect(decodeMessage(new TextEncoder().encode(JSON.stringify(frame)))).toEqual(frame);
  });

  it('keeps a payload that is neither schema nor JSON as text', () => {
    const bytes = bytesOf('0801' + '12' + '0a' + hex(new TextEncoder().encode('msg.update')) + '2a02' + '6869');
    expect(decodeFrame(bytes)).toEqual({ v: 1, type: 'msg.update', payload: 'hi' });
  });

  it('never throws on random bytes (bounded, seeded)', () => {
    let seed = 0x2545f491;
    const next = () => {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      return seed >>> 0;
    };
    for (let round = 0; round < 5000; round += 1) {
      const bytes = Uint8Array.from({ length: next() % 64 }, () => next() % 256);
      const frame = decodeFrame(bytes);
      expect(typeof frame.type).toBe('string');
    }
  });
});
