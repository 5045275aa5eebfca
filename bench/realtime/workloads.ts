// The page side of the frame codec benchmark: the client's encoder and decoder on the same two
// frames as frame_codec_bench.cpp, each loop bounded by time and count.
import { decodeFrame, encodeFrame } from '../../src/lib/realtime/codec';
import type { Frame } from '../../src/lib/realtime/frame';

export interface CodecRate {
  bytes: number;
  encode: number;
  decode: number;
}

export interface Rates {
  small: CodecRate;
  large: CodecRate;
}

const BUDGET_MS = 1500;

function rate(maxOps: number, op: () => void): number {
  op();
  const start = performance.now();
  let count = 0;
  while (count < maxOps && performance.now() - start < BUDGET_MS) {
    op();
    count++;
  }
  return count / ((performance.now() - start) / 1000);
}

function measure(frame: Frame, maxOps: number): CodecRate {
  const bytes = encodeFrame(frame);
  let sink = 0;
  const encode = rate(maxOps, () => {
    sink += encodeFrame(frame).length;
  });
  const decode = rate(maxOps, () => {
    sink += decodeFrame(bytes).type.length;
  });
  if (sink === 0) throw new Error('the codec produced nothing');
  return { bytes: bytes.length, encode, decode };
}

export async function runBenchmarks(): Promise<Rates> {
  const small: Frame = {
    v: 1,
    type: 'msg.send',
    id: '3f2b8a4e-1c6d-4e7f-9a0b-2c3d4e5f6a7b',
    payload: { conversation_id: 'c-0123456789', kind: 'text', body: 'See you at eight.' },
  };
  const large: Frame = {
    v: 1,
    type: 'msg.new',
    payload: {
      id: 'm-1',
      conversation_id: 'c-0123456789',
      sender_id: 'u-1',
      seq: 123456,
      kind: 'text',
      ciphertext: 'A'.repeat(110 * 1024),
      created_at: 1765800000000,
    },
  };
  return { small: measure(small, 200_000), large: measure(large, 2_000) };
}
