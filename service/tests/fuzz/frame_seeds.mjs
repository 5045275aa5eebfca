// Writes each byte string of the shared frame vectors as one seed input of frame_decoder_fuzzer.
// Usage: node frame_seeds.mjs VECTORS_FILE OUT_DIR
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [vectorsFile, outDir] = process.argv.slice(2);
if (!vectorsFile || !outDir) throw new Error('usage: frame_seeds.mjs VECTORS_FILE OUT_DIR');

mkdirSync(outDir, { recursive: true });
const { frames } = JSON.parse(readFileSync(vectorsFile, 'utf8'));
for (const [index, vector] of frames.entries()) {
  const name = `${String(index).padStart(2, '0')}-${vector.name.replace(/[^A-Za-z0-9.]+/g, '_')}`;
  writeFileSync(join(outDir, name), Buffer.from(vector.hex, 'hex'));
}
