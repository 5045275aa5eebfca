import { BinaryReader, BinaryWriter, WireType } from '@bufbuild/protobuf/wire';
import { type Frame, type PayloadRecord, isJsonMessage } from './frame';
import { type SchemaField, schemaFor } from './schemas';

const textEncoder = new TextEncoder();
const textDecoder = new TextDecoder();

/** Above this a number is already milliseconds; below it, seconds. */
const millisecondThreshold = 1e12;

export class FrameEncodeError extends Error {
  override name = 'FrameEncodeError';
}

function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** A varint of a non-negative integer; BigInt keeps values beyond 32 bits exact. */
function writeVarint(writer: BinaryWriter, no: number, value: number): void {
  if (!Number.isSafeInteger(value) || value < 0) throw new FrameEncodeError(`field ${no}: ${value} is not a non-negative integer`);
  writer.tag(no, WireType.Varint).uint64(BigInt(value));
}

function integerValue(value: unknown): number | undefined {
  if (value === 0 || value === '0') return 0;
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isNaN(number) || number === 0 ? undefined : number;
}

function timeValue(value: unknown): number {
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'number') return value > millisecondThreshold ? value : value * 1000;
  if (typeof value === 'string') {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? 0 : parsed;
  }
  return 0;
}

function writeField(writer: BinaryWriter, field: SchemaField, value: unknown): void {
  if (!isPresent(value)) return;
  switch (field.kind) {
    case 's': {
      const text = String(value);
      if (text !== '') writer.tag(field.no, WireType.LengthDelimited).string(text);
      return;
    }
    case 'i': {
      const number = integerValue(value);
      if (number !== undefined) writeVarint(writer, field.no, number);
      return;
    }
    case 'b':
      if (value === true || value === 1 || value === 'true') writer.tag(field.no, WireType.Varint).uint32(1);
      return;
    case 't': {
      const millis = Math.round(timeValue(value));
      if (Number.isFinite(millis) && millis !== 0) writeVarint(writer, field.no, millis);
      return;
    }
  }
}

function encodePayload(type: string, payload: unknown): Uint8Array {
  const schema = schemaFor(type);
  const record = typeof payload === 'object' && payload !== null ? (payload as PayloadRecord) : undefined;
  if (schema && record && schema.some((field) => isPresent(record[field.name]))) {
    const writer = new BinaryWriter();
    for (const field of schema) writeField(writer, field, record[field.name]);
    return writer.finish();
  }
  return textEncoder.encode(JSON.stringify(payload));
}

/** The binary form of a frame. Throws FrameEncodeError for a value the wire cannot carry. */
export function encodeFrame(frame: Frame): Uint8Array {
  const writer = new BinaryWriter();
  const v = frame.v ?? 1;
  if (v !== 0) writeVarint(writer, 1, v);
  if (frame.type) writer.tag(2, WireType.LengthDelimited).string(frame.type);
  if (frame.id) writer.tag(3, WireType.LengthDelimited).string(frame.id);
  if (frame.ts) writeVarint(writer, 4, frame.ts);
  if (isPresent(frame.payload)) writer.tag(5, WireType.LengthDelimited).bytes(encodePayload(frame.type, frame.payload));
  return writer.finish();
}

interface WireField {
  no: number;
  wireType: number;
  varint?: bigint;
  bytes?: Uint8Array;
}

/**
 * Walks protobuf fields until the bytes end or stop making sense; never throws. Fixed-width fields
 * are skipped, a group or unknown wire type ends the walk. `clampLength` takes a too-long
 * length-delimited field up to the end instead of stopping.
 */
function* walkFields(bytes: Uint8Array, clampLength: boolean): Generator<WireField> {
  const reader = new BinaryReader(bytes);
  const remaining = () => reader.len - reader.pos;
  while (remaining() > 0) {
    let key: bigint;
    try {
      key = BigInt(reader.uint64());
    } catch {
      return;
    }
    const no = Number(key >> 3n);
    const wireType = Number(key & 7n);
    try {
      if (wireType === WireType.Varint) {
        yield { no, wireType, varint: BigInt(reader.uint64()) };
      } else if (wireType === WireType.LengthDelimited) {
        const length = Number(BigInt(reader.uint64()));
        if (!Number.isSafeInteger(length) || length < 0) return;
        if (length > remaining() && !clampLength) return;
        const end = Math.min(reader.pos + length, reader.len);
        const value = bytes.subarray(reader.pos, end);
        reader.pos = end;
        yield { no, wireType, bytes: value };
      } else if (wireType === WireType.Bit64 || wireType === WireType.Bit32) {
        const width = wireType === WireType.Bit64 ? 8 : 4;
        if (remaining() < width) return;
        reader.pos += width;
      } else {
        return;
      }
    } catch {
      return;
    }
  }
}

function parseJsonText(bytes: Uint8Array): unknown {
  const text = textDecoder.decode(bytes);
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function decodeVarintField(field: SchemaField, value: bigint): unknown {
  if (field.kind === 'b') return value !== 0n;
  if (field.kind === 'i') return Number(value);
  if (field.kind === 't') {
    const date = new Date(Number(value));
    return Number.isNaN(date.getTime()) ? undefined : date.toISOString();
  }
  return undefined;
}

/** A payload of the given frame type; JSON text when it opens with "{" or the type has no schema. */
export function decodePayload(type: string, bytes: Uint8Array): unknown {
  const schema = schemaFor(type);
  if (!schema || bytes[0] === 0x7b) return parseJsonText(bytes);
  const payload: PayloadRecord = {};
  for (const wire of walkFields(bytes, true)) {
    const field = schema.find((candidate) => candidate.no === wire.no);
    if (!field) continue;
    if (wire.varint !== undefined) {
      const value = decodeVarintField(field, wire.varint);
      if (value !== undefined) payload[field.name] = value;
    } else if (wire.bytes && field.kind === 's') {
      payload[field.name] = textDecoder.decode(wire.bytes);
    }
  }
  return payload;
}

/** A binary frame. Malformed bytes end decoding; what was read before stays in the frame. */
export function decodeFrame(bytes: Uint8Array): Frame {
  const frame: Frame = { v: 1, type: '' };
  let payloadBytes: Uint8Array | undefined;
  for (const wire of walkFields(bytes, false)) {
    if (wire.varint !== undefined) {
      if (wire.no === 1) frame.v = Number(wire.varint);
      else if (wire.no === 4) frame.ts = Number(wire.varint);
    } else if (wire.bytes) {
      if (wire.no === 2) frame.type = textDecoder.decode(wire.bytes);
      else if (wire.no === 3) frame.id = textDecoder.decode(wire.bytes);
      else if (wire.no === 5) payloadBytes = wire.bytes;
    }
  }
  if (payloadBytes) frame.payload = decodePayload(frame.type, payloadBytes);
  return frame;
}

/** A frame sent as JSON text: an object with the envelope's field names, payload taken as it is. */
function frameFromJson(text: string): Frame {
  const parsed = JSON.parse(text) as unknown;
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new SyntaxError('frame is not a JSON object');
  const record = parsed as PayloadRecord;
  const frame: Frame = { v: typeof record['v'] === 'number' ? record['v'] : 1, type: typeof record['type'] === 'string' ? record['type'] : '' };
  if (typeof record['id'] === 'string') frame.id = record['id'];
  if (typeof record['ts'] === 'number') frame.ts = record['ts'];
  if (isPresent(record['payload'])) frame.payload = record['payload'];
  return frame;
}

/** A received WebSocket message as a frame; throws only for a JSON message that is not a frame. */
export function decodeMessage(data: string | Uint8Array): Frame {
  if (!isJsonMessage(data)) return decodeFrame(data as Uint8Array);
  return frameFromJson(typeof data === 'string' ? data : textDecoder.decode(data));
}
