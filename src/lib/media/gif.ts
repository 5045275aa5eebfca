import { ApiError } from '../api/errors';
import { concatBytes } from '../crypto/bytes';
import { mediaTexts } from './texts';

const maxGifBytes = 10 * 1024 * 1024;
const maxSide = 1024;
const maxFrames = 240;
const maxPixelFrames = 24_000_000;

function refuse(): never {
  throw new ApiError(0, mediaTexts.gifRefused);
}

function incomplete(): never {
  throw new ApiError(0, mediaTexts.gifIncomplete);
}

/** Reads the input front to back; running out of bytes means the GIF was cut short. */
class Reader {
  at = 0;
  constructor(readonly bytes: Uint8Array) {}

  byte(): number {
    if (this.at >= this.bytes.length) incomplete();
    return this.bytes[this.at++]!;
  }

  take(length: number): Uint8Array {
    if (this.at + length > this.bytes.length) incomplete();
    const part = this.bytes.subarray(this.at, this.at + length);
    this.at += length;
    return part;
  }

  u16(): number {
    return this.byte() | (this.byte() << 8);
  }

  /** A run of data sub-blocks with its zero terminator, as written. */
  subBlocks(): Uint8Array {
    const start = this.at;
    for (let length = this.byte(); length !== 0; length = this.byte()) this.take(length);
    return this.bytes.subarray(start, this.at);
  }
}

const colourTableBytes = (packed: number) => (packed & 0x80 ? 3 * 2 ** ((packed & 7) + 1) : 0);
const text = (bytes: Uint8Array) => String.fromCharCode(...bytes);

/**
 * The GIF rebuilt from what a picture needs: the screen, colour tables, frames, their timing and
 * the loop count. Comments and other application data are left out; anything unexpected, a screen
 * over 1 024 px, more than 240 frames or too many pixels in all refuses the file.
 */
export function sanitizeGif(input: Uint8Array): Uint8Array {
  if (input.length < 14 || input.length > maxGifBytes) refuse();
  const header = text(input.subarray(0, 6));
  if (header !== 'GIF87a' && header !== 'GIF89a') refuse();
  const reader = new Reader(input);
  reader.at = 6;
  const screen = reader.take(7);
  const width = screen[0]! | (screen[1]! << 8);
  const height = screen[2]! | (screen[3]! << 8);
  if (width < 1 || width > maxSide || height < 1 || height > maxSide) refuse();
  const out: Uint8Array[] = [new TextEncoder().encode('GIF89a'), screen, reader.take(colourTableBytes(screen[4]!))];
  let frames = 0;
  for (;;) {
    const introducer = reader.byte();
    if (introducer === 0x3b) {
      if (frames === 0) refuse();
      out.push(Uint8Array.of(0x3b));
      break;
    }
    if (introducer === 0x2c) {
      const descriptor = reader.take(9);
      const left = descriptor[0]! | (descriptor[1]! << 8);
      const top = descriptor[2]! | (descriptor[3]! << 8);
      const w = descriptor[4]! | (descriptor[5]! << 8);
      const h = descriptor[6]! | (descriptor[7]! << 8);
      if (w === 0 || h === 0 || left + w > width || top + h > height) refuse();
      frames++;
      if (frames > maxFrames || width * height * frames > maxPixelFrames) refuse();
      const table = reader.take(colourTableBytes(descriptor[8]!));
      const minimumCodeSize = reader.byte();
      if (minimumCodeSize < 2 || minimumCodeSize > 8) refuse();
      out.push(Uint8Array.of(0x2c), descriptor, table, Uint8Array.of(minimumCodeSize), reader.subBlocks());
      continue;
    }
    if (introducer !== 0x21) refuse();
    const label = reader.byte();
    if (label === 0xf9) {
      if (reader.byte() !== 4) refuse();
      const control = reader.take(4);
      if (reader.byte() !== 0) refuse();
      out.push(Uint8Array.of(0x21, 0xf9, 4), control, Uint8Array.of(0));
    } else if (label === 0xfe) {
      reader.subBlocks();
    } else if (label === 0xff) {
      if (reader.byte() !== 11) refuse();
      const identifier = reader.take(11);
      const data = reader.subBlocks();
      if (text(identifier) === 'NETSCAPE2.0' && data.length === 5 && data[0] === 3 && data[1] === 1) out.push(Uint8Array.of(0x21, 0xff, 11), identifier, data);
    } else refuse();
  }
  return concatBytes(...out);
}
