const maxHistoryEntries = 2000;

interface HistoryEntry {
  messageId?: unknown;
  clientId?: unknown;
}

function entriesOf(text: string): { record: Record<string, unknown>; entries: HistoryEntry[] } | null {
  try {
    const record = JSON.parse(text) as unknown;
    if (typeof record !== 'object' || record === null) return null;
    const entries = (record as Record<string, unknown>)['entries'];
    return Array.isArray(entries) ? { record: record as Record<string, unknown>, entries: entries as HistoryEntry[] } : null;
  } catch {
    return null;
  }
}

/** Merges a legacy history record into the current one: legacy entries the current one lacks come first. */
export function mergeHistory(legacy: string, current: string | null): string {
  if (current === null) return legacy;
  const a = entriesOf(legacy);
  const b = entriesOf(current);
  if (a === null || b === null) return current;
  const used = new Set<unknown>();
  for (const e of b.entries) {
    if (e.messageId !== undefined) used.add(e.messageId);
    if (e.clientId !== undefined) used.add(e.clientId);
  }
  const older = a.entries.filter((e) => !used.has(e.messageId) && !used.has(e.clientId));
  return JSON.stringify({ ...b.record, entries: [...older, ...b.entries].slice(-maxHistoryEntries) });
}
