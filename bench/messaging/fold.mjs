// `foldTimeline` in headless Chromium on 10,000 messages, 3,000 of them reactions and edits.
// Usage: node bench/messaging/fold.mjs PAGE_DIR
import { runPage } from '../support/chromium.mjs';

const [pageDir] = process.argv.slice(2);
if (!pageDir) throw new Error('usage: fold.mjs PAGE_DIR');

const result = await runPage(pageDir);
const sorted = [...result.runsMs].sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
console.log('messages'.padEnd(9), 'reactions'.padStart(9), 'edits'.padStart(6), 'visible'.padStart(8), 'edited'.padStart(7), 'reacted'.padStart(8), 'runs'.padStart(5), 'median'.padStart(10), 'fastest'.padStart(10), 'slowest'.padStart(10));
const ms = (value) => `${value.toFixed(2)} ms`.padStart(10);
console.log(
  String(result.messages).padEnd(9),
  String(result.reactions).padStart(9),
  String(result.edits).padStart(6),
  String(result.visible).padStart(8),
  String(result.edited).padStart(7),
  String(result.reacted).padStart(8),
  String(sorted.length).padStart(5),
  ms(median),
  ms(sorted[0]),
  ms(sorted.at(-1)),
);
console.log('one foldTimeline call each run, after one warm-up call, in headless Chromium;');
console.log('edited / reacted: visible messages an edit replaced and messages with reactions in the result');
// The conversation has exactly the intended mix, else the figure describes another workload.
if (result.messages !== 10_000 || result.reactions + result.edits !== 3_000 || result.visible !== 7_000 || result.edited === 0 || result.reacted === 0) process.exitCode = 1;
