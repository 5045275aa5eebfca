import { describe, expect, it } from 'vitest';
import { sanitizeGif } from './gif';
import { mediaTexts } from './texts';

const bytes = (text: string) => Array.from(new TextEncoder().encode(text));
const le = (n: number) => [n & 0xff, n >> 8];

interface Frame {
  left?: number;
  top?: number;
  width?: number;
  height?: number;
  codeSize?: number;
  localTable?: boolean;
}

const frame = ({ left = 0, top = 0, width = 2, height = 2, codeSize = 2, localTable = false }: Frame = {}) => [
  0x2c,
  ...le(left),
  ...le(top),
  ...le(width),
  ...le(height),
  localTable ? 0x80 : 0,
  ...(localTable ? [1, 2, 3, 4, 5, 6] : []),
  codeSize,
  2,
  0x4c,
  0x01,
  0,
];
const control = [0x21, 0xf9, 4, 0, 10, 0, 0, 0];
const loop = [0x21, 0xff, 11, ...bytes('NETSCAPE2.0'), 3, 1, 0, 0, 0];
const comment = [0x21, 0xfe, 5, ...bytes('hello'), 0];
const xmp = [0x21, 0xff, 11, ...bytes('XMP DataXMP'), 4, ...bytes('<x/>'), 0];

function gif(blocks: number[][], { width = 2, height = 2, version = 'GIF89a', globalTable = true } = {}): Uint8Array {
  const screen = [...le(width), ...le(height), globalTable ? 0x80 : 0, 0, 0];
  return Uint8Array.from([...bytes(version), ...screen, ...(globalTable ? [0, 0, 0, 255, 255, 255] : []), ...blocks.flat(), 0x3b]);
}

const manyFrames = (count: number) => Array.from({ length: count }, () => frame());

describe('sanitizeGif', () => {
  it.each<[string, Uint8Array, Uint8Array]>([
    ['a plain GIF is kept whole', gif([control, frame()]), gif([control, frame()])],
    ['a GIF87a comes out as GIF89a', gif([frame()], { version: 'GIF87a' }), gif([frame()])],
    ['a comment is dropped', gif([comment, frame()]), gif([frame()])],
    ['the loop count is kept', gif([loop, control, frame()]), gif([loop, control, frame()])],
    ['other application data is dropped', gif([xmp, frame()]), gif([frame()])],
    ['a loop block with more data is dropped', gif([[0x21, 0xff, 11, ...bytes('NETSCAPE2.0'), 3, 1, 0, 0, 2, 9, 9, 0], frame()]), gif([frame()])],
    ['local colour tables are kept', gif([frame({ localTable: true })]), gif([frame({ localTable: true })])],
    ['a GIF without global table', gif([frame()], { globalTable: false }), gif([frame()], { globalTable: false })],
    ['240 frames of 100×1000 px', gif(manyFrames(240), { width: 100, height: 1000 }), gif(manyFrames(240), { width: 100, height: 1000 })],
    ['bytes after the trailer are dropped', Uint8Array.from([...gif([frame()]), 1, 2, 3]), gif([frame()])],
  ])('%s', (_name, input, expected) => {
    expect(sanitizeGif(input)).toEqual(expected);
  });

  it.each<[string, Uint8Array]>([
    ['a too-short file', gif([]).subarray(0, 13)],
    ['another signature', Uint8Array.from([...bytes('GIF90a'), ...gif([frame()]).subarray(6)])],
    ['a screen 1 025 px wide', gif([frame()], { width: 1025 })],
    ['a screen 1 025 px high', gif([frame()], { height: 1025 })],
    ['an empty screen', gif([frame()], { width: 0 })],
    ['241 frames', gif(manyFrames(241))],
    ['too many pixels in all', gif(manyFrames(25), { width: 1000, height: 1000 })],
    ['a frame outside the screen', gif([frame({ left: 1 })])],
    ['an empty frame', gif([frame({ width: 0 })])],
    ['an LZW code size of 1', gif([frame({ codeSize: 1 })])],
    ['an LZW code size of 9', gif([frame({ codeSize: 9 })])],
    ['a control block of another size', gif([[0x21, 0xf9, 5, 0, 0, 0, 0, 0, 0], frame()])],
    ['a control block without terminator', gif([[0x21, 0xf9, 4, 0, 0, 0, 0, 7], frame()])],
    ['an application block of another size', gif([[0x21, 0xff, 10, ...bytes('NETSCAPE2.'), 0], frame()])],
    ['a plain-text extension', gif([[0x21, 0x01, 12, ...Array(12).fill(0), 0], frame()])],
    ['an unknown block', gif([[0x99], frame()])],
    ['no frame before the trailer', gif([control])],
    ['a file above 10 MiB', new Uint8Array(10 * 1024 * 1024 + 1)],
  ])('refuses %s', (_name, input) => {
    expect(() => sanitizeGif(input)).toThrow(mediaTexts.gifRefused);
  });

  it.each<[string, Uint8Array]>([
    ['without trailer', gif([frame()]).subarray(0, -1)],
    ['cut inside a frame', gif([frame()]).subarray(0, 25)],
    ['cut inside the colour table', gif([frame()]).subarray(0, 16)],
  ])('calls a GIF %s incomplete', (_name, input) => {
    expect(() => sanitizeGif(input)).toThrow(mediaTexts.gifIncomplete);
  });

  it('either refuses a damaged GIF with its text or gives one that sanitises to itself', () => {
    // A fixed seed keeps a failure reproducible.
    let seed = 0x2545f491;
    const random = () => {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      return (seed >>> 0) / 0x100000000;
    };
    const source = gif([loop, comment, control, frame({ localTable: true }), xmp, control, frame()]);
    const known = new Set<string>([mediaTexts.gifRefused, mediaTexts.gifIncomplete]);
    for (let round = 0; round < 2000; round++) {
      const damaged = source.slice(0, 6 + Math.floor(random() * (source.length - 6 + 8)));
      for (let flips = 1 + Math.floor(random() * 4); flips > 0; flips--) damaged[Math.floor(random() * damaged.length)] = Math.floor(random() * 256);
      let output: Uint8Array;
      try {
        output = sanitizeGif(damaged);
      } catch (error) {
        expect(known).toContain((error as Error).message);
        continue;
      }
      expect(new TextDecoder().decode(output.subarray(0, 6))).toBe('GIF89a');
      expect(output.at(-1)).toBe(0x3b);
      expect(sanitizeGif(output)).toEqual(output);
    }
  });
});
