import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { RingPlayer, ringSounds, type SoundElement } from './ringPlayer';

class FakeSound implements SoundElement {
  loop = false;
  volume = 1;
  currentTime = 0;
  playing = false;
  constructor(
    readonly file: string,
    private readonly refuse: boolean,
  ) {}
  play(): Promise<void> {
    if (this.refuse) return Promise.reject(new Error('NotAllowedError'));
    this.playing = true;
    return Promise.resolve();
  }
  pause(): void {
    this.playing = false;
  }
}

function player(refuse = false) {
  const made: FakeSound[] = [];
  const ring = new RingPlayer((file) => {
    const sound = new FakeSound(file, refuse);
    made.push(sound);
    return sound;
  });
  const playing = () => made.filter((s) => s.playing).map((s) => s.file);
  return { ring, made, playing };
}

describe('ring player', () => {
  it.each<[string, (p: RingPlayer) => void, string[], number]>([
    ['asking again for the playing ring does nothing', (p) => (p.ring('outgoing'), p.ring('outgoing')), ['/sounds/outgoing_ring.wav'], 1],
    ['the other ring replaces it', (p) => (p.ring('outgoing'), p.ring('incoming')), ['/sounds/incoming_ring.wav'], 2],
    ['a one-shot stops the ring', (p) => (p.ring('incoming'), p.once('accept')), ['/sounds/accept.wav'], 2],
    ['a one-shot stops an earlier one', (p) => (p.once('accept'), p.once('end')), ['/sounds/end.wav'], 2],
    ['stopping leaves silence', (p) => (p.ring('incoming'), p.stopRing()), [], 1],
  ])('%s', (_name, act, playing, made) => {
    const p = player();
    act(p.ring);
    expect(p.playing()).toEqual(playing);
    expect(p.made).toHaveLength(made);
  });

  it('stopping rewinds, loops and volumes follow the table', () => {
    const p = player();
    p.ring.ring('incoming');
    p.ring.once('end');
    const [ring, end] = p.made;
    expect(ring).toMatchObject({ loop: true, volume: 0.55, currentTime: 0, playing: false });
    expect(end).toMatchObject({ loop: false, volume: 0.7 });
  });

  it('a refused playback is ignored', async () => {
    const p = player(true);
    expect(() => p.ring.ring('outgoing')).not.toThrow();
    await Promise.resolve();
    expect(p.playing()).toEqual([]);
  });
});

describe('ring sound files', () => {
  const lengths = { outgoing: 1.6, incoming: 2.3, accept: 0.52, end: 0.53 } as const;

  it.each(Object.entries(ringSounds))('%s is mono 16-bit 44.1 kHz WAV of the fixed length', (name, sound) => {
    const bytes = readFileSync(new URL(`../../../public${sound.file}`, import.meta.url));
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const ascii = (at: number) => bytes.subarray(at, at + 4).toString('ascii');
    expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect(view.getUint32(4, true)).toBe(bytes.byteLength - 8);
    const [format, channels, rate, byteRate, align, bits] = [view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)];
    expect({ format, channels, rate, byteRate, align, bits }).toEqual({ format: 1, channels: 1, rate: 44_100, byteRate: 88_200, align: 2, bits: 16 });
    const dataBytes = view.getUint32(40, true);
    expect(dataBytes).toBe(bytes.byteLength - 44);
    expect(dataBytes / 2 / 44_100).toBeCloseTo(lengths[name as keyof typeof lengths], 2);
    const samples = new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + bytes.byteLength));
    expect(samples.some((s) => Math.abs(s) > 1000)).toBe(true);
  });
});
