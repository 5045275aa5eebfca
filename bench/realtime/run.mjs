// Runs the client's frame codec in Chromium and the service's codec natively in the same run,
// and prints frames per second side by side.
// Usage: node bench/realtime/run.mjs PAGE_DIR NATIVE_BENCH
import { execFileSync } from 'node:child_process';
import { runPage } from '../support/chromium.mjs';

const [pageDir, nativeBench] = process.argv.slice(2);
if (!pageDir || !nativeBench) throw new Error('usage: run.mjs PAGE_DIR NATIVE_BENCH');

const page = await runPage(pageDir);
const native = JSON.parse(execFileSync(nativeBench, { encoding: 'utf8' }));

const rows = [
  ['msg.send, small', 'small'],
  ['msg.new, 110 KB ciphertext', 'large'],
];
const number = (value) => Math.round(value).toLocaleString('en-US').padStart(13);
console.log(
  'frame'.padEnd(28),
  'bytes'.padStart(8),
  'C++ encode/s'.padStart(13),
  'C++ decode/s'.padStart(13),
  'page encode/s'.padStart(13),
  'page decode/s'.padStart(13),
);
for (const [label, key] of rows) {
  const bytes = page[key].bytes === native[key].bytes ? String(page[key].bytes) : `${page[key].bytes}≠${native[key].bytes}`;
  console.log(label.padEnd(28), bytes.padStart(8), number(native[key].encode), number(native[key].decode), number(page[key].encode), number(page[key].decode));
}
console.log('page: the client codec in headless Chromium; C++: the service codec (libprotobuf). Each loop ≤ 1.5 s (page) or a fixed count.');
