/** The list of account slots kept side by side in one installation. */

export const MaxAccountSlots = 5;
const slotLimit = 1000;
const labelLimit = 80;
const userIdLimit = 64;
const unreadLimit = 9999;

export interface AccountSlot {
  slot: number;
  label: string;
  userId?: string;
  unread?: number;
}

export interface AccountsRecord {
  active: number;
  slots: AccountSlot[];
}

export function emptyAccounts(): AccountsRecord {
  return { active: 0, slots: [{ slot: 0, label: '' }] };
}

export function isSlotNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < slotLimit;
}

export function cutLabel(label: string): string {
  return label.slice(0, labelLimit);
}

/** The trimmed, cut user id; undefined when nothing is left. */
export function cleanUserId(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed.slice(0, userIdLimit);
}

/** Floors and clamps an unread count to 0..9999. */
export function clampUnread(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(unreadLimit, Math.max(0, Math.floor(value)));
}

function rebuild(entry: Record<string, unknown>, slot: number): AccountSlot {
  const label = entry['label'];
  const rebuilt: AccountSlot = { slot, label: cutLabel(label === undefined || label === null ? '' : String(label)) };
  const userId = cleanUserId(entry['userId']);
  if (userId !== undefined) rebuilt.userId = userId;
  const unread = entry['unread'];
  if (typeof unread === 'number' && Number.isFinite(unread) && unread > 0) rebuilt.unread = clampUnread(unread);
  return rebuilt;
}

/** Normalising parse: whatever the text holds, the result is a usable record with slot 0. */
export function parseAccounts(text: string | null): AccountsRecord {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text ?? '');
  } catch {
    return emptyAccounts();
  }
  if (typeof parsed !== 'object' || parsed === null) return emptyAccounts();
  const record = parsed as Record<string, unknown>;
  const rawSlots = Array.isArray(record['slots']) ? (record['slots'] as unknown[]) : [];
  const slots: AccountSlot[] = [];
  const seen = new Set<number>();
  for (const raw of rawSlots) {
    if (typeof raw !== 'object' || raw === null) continue;
    const entry = raw as Record<string, unknown>;
    const slot = entry['slot'];
    if (!isSlotNumber(slot) || seen.has(slot)) continue;
    seen.add(slot);
    slots.push(rebuild(entry, slot));
  }
  if (!seen.has(0)) slots.unshift({ slot: 0, label: '' });
  const kept = slots.slice(0, MaxAccountSlots);
  const active = record['active'];
  return { active: kept.some((s) => s.slot === active) ? (active as number) : 0, slots: kept };
}

/** The smallest unused slot number from 1 to 999, or null. */
export function nextFreeSlot(record: AccountsRecord): number | null {
  const used = new Set(record.slots.map((s) => s.slot));
  for (let n = 1; n < slotLimit; n++) if (!used.has(n)) return n;
  return null;
}

export function hasSlot(record: AccountsRecord, slot: number): boolean {
  return record.slots.some((s) => s.slot === slot);
}
