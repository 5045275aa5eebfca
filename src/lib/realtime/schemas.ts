/** Payload field kinds: string, integer, boolean, time (milliseconds on the wire, ISO text in memory). */
export type FieldKind = 's' | 'i' | 'b' | 't';

export interface SchemaField {
  readonly no: number;
  readonly name: string;
  readonly kind: FieldKind;
}

type Schema = readonly SchemaField[];

function schema(...fields: [number, string, FieldKind][]): Schema {
  return fields.map(([no, name, kind]) => ({ no, name, kind }));
}

const callRef = schema([1, 'call_id', 's']);

/** One schema per frame type, fields in ascending number. Types not listed carry JSON text. */
const schemas: Readonly<Record<string, Schema>> = {
  'hello.ok': schema([1, 'user_id', 's'], [2, 'device_id', 's'], [3, 'username', 's'], [4, 'server_time', 'i'], [5, 'instance', 's']),
  'msg.send': schema([1, 'conversation_id', 's'], [2, 'kind', 's'], [3, 'body', 's'], [4, 'ciphertext', 's'], [5, 'reply_to', 's'], [6, 'ratchet_header', 's']),
  'msg.ok': schema([1, 'message_id', 's'], [2, 'conversation_id', 's'], [3, 'seq', 'i'], [4, 'created_at', 's']),
  'msg.new': schema(
    [1, 'id', 's'],
    [2, 'conversation_id', 's'],
    [3, 'sender_id', 's'],
    [4, 'sender_device_id', 's'],
    [5, 'seq', 'i'],
    [6, 'client_id', 's'],
    [7, 'kind', 's'],
    [8, 'body', 's'],
    [9, 'ciphertext', 's'],
    [10, 'created_at', 't'],
    [11, 'reply_to', 's'],
    [12, 'ratchet_header', 's'],
    [13, 'deleted_at', 's'],
    [14, 'expires_at', 't'],
  ),
  'msg.delivered': schema([1, 'conversation_id', 's'], [2, 'message_id', 's'], [3, 'seq', 'i'], [4, 'user_id', 's']),
  'msg.read': schema([1, 'conversation_id', 's'], [2, 'seq', 'i'], [3, 'user_id', 's']),
  'msg.delete': schema([1, 'conversation_id', 's'], [2, 'message_id', 's']),
  'msg.deleted': schema([1, 'conversation_id', 's'], [2, 'message_id', 's'], [3, 'seq', 'i'], [4, 'user_id', 's']),
  typing: schema([1, 'conversation_id', 's'], [2, 'user_id', 's'], [3, 'on', 'b']),
  presence: schema([1, 'user_id', 's'], [2, 'state', 's'], [3, 'last_seen', 's'], [4, 'platform', 's']),
  sync: schema([1, 'conversation_id', 's'], [2, 'after_seq', 'i']),
  error: schema([1, 'code', 's'], [2, 'message', 's'], [3, 'retryable', 'b']),
  'flood.wait': schema([1, 'code', 's'], [2, 'retry_after', 'i'], [3, 'message', 's']),
  'call.invite': schema(
    [1, 'call_id', 's'],
    [2, 'conversation_id', 's'],
    [3, 'media', 's'],
    [4, 'sdp', 's'],
    [5, 'caller_id', 's'],
    [6, 'caller_name', 's'],
    [7, 'sfu', 'b'],
    [8, 'group', 'b'],
  ),
  'call.answer': schema([1, 'call_id', 's'], [2, 'sdp', 's'], [3, 'sfu', 'b']),
  'call.ice': schema([1, 'call_id', 's'], [2, 'candidate', 's'], [3, 'sdp_mid', 's'], [4, 'sdp_mline_index', 'i']),
  'call.hangup': schema([1, 'call_id', 's'], [2, 'reason', 's'], [3, 'user_id', 's']),
  'call.reject': callRef,
  'call.busy': callRef,
  'call.ringing': callRef,
};

export function schemaFor(type: string): Schema | undefined {
  return Object.hasOwn(schemas, type) ? schemas[type] : undefined;
}
