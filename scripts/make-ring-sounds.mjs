#!/usr/bin/env node
// Writes the four call sounds into public/sounds: mono, 16-bit, 44.1 kHz WAV of fixed lengths.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const rate = 44_100;
const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'sounds');

// Each sound is a list of tones: [start s, length s, frequencies Hz].
const sounds = {
  'outgoing_ring.wav': { seconds: 1.6, tones: [[0, 0.9, [425]]] },
  'incoming_ring.wav': { seconds: 2.3, tones: [[0, 0.35, [660, 880]], [0.5, 0.35, [660, 880]]] },
  'accept.wav': { seconds: 0.52, tones: [[0, 0.2, [587]], [0.24, 0.26, [880]]] },
  'end.wav': { seconds: 0.53, tones: [[0, 0.2, [660]], [0.24, 0.27, [440]]] },
};

function render({ seconds, tones }) {
  const frames = Math.round(seconds * rate);
  const samples = new Int16Array(frames);
  for (const [start, length, frequencies] of tones) {
    const from = Math.round(start * rate);
    const count = Math.round(length * rate);
    const fade = Math.round(0.01 * rate);
    for (let i = 0; i < count && from + i < frames; i += 1) {
      const envelope = Math.min(1, i / fade, (count - i) / fade);
      let value = 0;
      for (const f of frequencies) value += Math.sin((2 * Math.PI * f * i) / rate) / frequencies.length;
      samples[from + i] = Math.round(value * envelope * 0.5 * 32767);
    }
  }
  return samples;
}

function wav(samples) {
  const data = samples.length * 2;
  const buffer = Buffer.alloc(44 + data);
  buffer.write('RIFF', 0, 'ascii');
  buffer.writeUInt32LE(36 + data, 4);
  buffer.write('WAVE', 8, 'ascii');
  buffer.write('fmt ', 12, 'ascii');
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20);
  buffer.writeUInt16LE(1, 22);
  buffer.writeUInt32LE(rate, 24);
  buffer.writeUInt32LE(rate * 2, 28);
  buffer.writeUInt16LE(2, 32);
  buffer.writeUInt16LE(16, 34);
  buffer.write('data', 36, 'ascii');
  buffer.writeUInt32LE(data, 40);
  for (let i = 0; i < samples.length; i += 1) buffer.writeInt16LE(samples[i], 44 + i * 2);
  return buffer;
}

mkdirSync(out, { recursive: true });
for (const [name, sound] of Object.entries(sounds)) writeFileSync(join(out, name), wav(render(sound)));
