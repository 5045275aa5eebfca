/** Inline markup of text bodies: bold, italic, strike, code, code blocks, spoilers and custom emoji. */

export type SpanKind = 'text' | 'bold' | 'italic' | 'strike' | 'code' | 'block' | 'spoiler' | 'emoji';

/** One run of a message's text; for "emoji" the text is the media id of the custom emoji. */
export interface Span {
  kind: SpanKind;
  text: string;
}

interface Marker {
  chars: readonly string[];
  kind: SpanKind;
}

// Tried in this order at each position.
const markers: readonly Marker[] = [
  { chars: ['`', '`', '`'], kind: 'block' },
  { chars: ['|', '|'], kind: 'spoiler' },
  { chars: ['*'], kind: 'bold' },
  { chars: ['_'], kind: 'italic' },
  { chars: ['~'], kind: 'strike' },
  { chars: ['`'], kind: 'code' },
];

const opensAfter = new Set(['(', '[', '{', '"', "'"]);
const closesBefore = new Set(['.', ',', '!', '?', ';', ':', ')', ']', '}', '"', "'"]);
const customEmoji = /:ce-([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}):/g;

function isSpace(point: string | undefined): boolean {
  return point !== undefined && /\s/u.test(point);
}

function markerAt(points: readonly string[], at: number, marker: Marker): boolean {
  return marker.chars.every((char, i) => points[at + i] === char);
}

function canOpen(points: readonly string[], at: number): boolean {
  const before = points[at - 1];
  return before === undefined || isSpace(before) || opensAfter.has(before);
}

function closesAt(points: readonly string[], at: number, marker: Marker): boolean {
  if (!markerAt(points, at, marker)) return false;
  if (marker.kind !== 'block' && isSpace(points[at - 1])) return false;
  const after = points[at + marker.chars.length];
  return after === undefined || isSpace(after) || closesBefore.has(after);
}

/** For each position, the first position at or after it where `marker` may close; -1 for none. */
function closingTable(points: readonly string[], marker: Marker): Int32Array {
  const next = new Int32Array(points.length + 2).fill(-1);
  for (let i = points.length - 1; i >= 0; i--) next[i] = closesAt(points, i, marker) ? i : next[i + 1]!;
  return next;
}

/** For each position, the first line feed at or after it; the text's length for none. */
function lineEndTable(points: readonly string[]): Int32Array {
  const next = new Int32Array(points.length + 2).fill(points.length);
  for (let i = points.length - 1; i >= 0; i--) next[i] = points[i] === '\n' ? i : next[i + 1]!;
  return next;
}

/**
 * Answers, for an opening marker, where its span closes. The tables keep a parse linear in the text's
 * length, so a body full of unclosed markers cannot stall the timeline.
 */
class Closings {
  private readonly tables = new Map<Marker, Int32Array>();
  private readonly lineEnds: Int32Array;

  constructor(private readonly points: readonly string[]) {
    this.lineEnds = lineEndTable(points);
  }

  /** Where the span opened by `marker` at `at` closes, or -1 when it does not. */
  closing(at: number, marker: Marker): number {
    const block = marker.kind === 'block';
    const start = at + marker.chars.length;
    if (!block && (this.points[start] === undefined || isSpace(this.points[start]))) return -1;
    let table = this.tables.get(marker);
    if (!table) {
      table = closingTable(this.points, marker);
      this.tables.set(marker, table);
    }
    const close = table[block ? start : start + 1] ?? -1;
    if (close < 0 || block) return close;
    return close < this.lineEnds[start]! ? close : -1;
  }
}

function blockContent(text: string): string {
  const withoutLead = text.startsWith('\n') ? text.slice(1) : text;
  return withoutLead.endsWith('\n') ? withoutLead.slice(0, -1) : withoutLead;
}

/** Splits custom-emoji tokens out of a span; code and blocks show them as typed. */
function withEmoji(span: Span): Span[] {
  if (span.kind === 'code' || span.kind === 'block') return [span];
  const out: Span[] = [];
  let last = 0;
  for (const match of span.text.matchAll(customEmoji)) {
    const at = match.index;
    if (at > last) out.push({ kind: span.kind, text: span.text.slice(last, at) });
    out.push({ kind: 'emoji', text: match[1]! });
    last = at + match[0].length;
  }
  if (last < span.text.length) out.push({ kind: span.kind, text: span.text.slice(last) });
  return out;
}

export function parseInlineMarkup(text: string): Span[] {
  const points = Array.from(text);
  const closings = new Closings(points);
  const spans: Span[] = [];
  let plain = '';
  const flush = () => {
    if (plain !== '') spans.push({ kind: 'text', text: plain });
    plain = '';
  };
  let i = 0;
  while (i < points.length) {
    const opened = canOpen(points, i) ? findSpan(points, closings, i) : null;
    if (!opened) {
      plain += points[i];
      i += 1;
      continue;
    }
    flush();
    const content = points.slice(i + opened.marker.chars.length, opened.close).join('');
    spans.push({ kind: opened.marker.kind, text: opened.marker.kind === 'block' ? blockContent(content) : content });
    i = opened.close + opened.marker.chars.length;
  }
  flush();
  return spans.flatMap(withEmoji);
}

function findSpan(points: readonly string[], closings: Closings, at: number): { marker: Marker; close: number } | null {
  for (const marker of markers) {
    if (!markerAt(points, at, marker)) continue;
    const close = closings.closing(at, marker);
    if (close >= 0) return { marker, close };
  }
  return null;
}
