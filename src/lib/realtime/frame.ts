/** The realtime envelope, as the client and the service exchange it. */
export interface Frame {
  v: number;
  type: string;
  id?: string;
  ts?: number;
  payload?: unknown;
}

export type PayloadRecord = Record<string, unknown>;

/** A received message is a JSON frame when it is text, or bytes that open with "{". */
export function isJsonMessage(data: string | Uint8Array): boolean {
  return typeof data === 'string' || data[0] === 0x7b;
}

/** A frame's payload as a record; absent or non-record payloads read as empty. */
export function payloadOf(frame: Frame): PayloadRecord {
  const payload = frame.payload;
  return typeof payload === 'object' && payload !== null && !Array.isArray(payload) ? (payload as PayloadRecord) : {};
}
