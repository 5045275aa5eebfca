import { concatBytes, fromBase64Exact, isRecord, utf8 } from './bytes';
import { ML_KEM_PUBLIC_KEY_BYTES, verify } from './primitives';

export const DEVICE_CAPS = ['tsv2', 'pq1', 'dr2'] as const;
const PQ_PREKEY_LABEL = 'tavu-pq-prekey-v1';

export interface SignedPrekeyEntry {
  key_id: number;
  public_key: string;
  signature: string;
}

export interface OneTimePrekeyEntry {
  key_id: number;
  public_key: string;
}

/** What this device uploads with PUT /v1/keys. */
export interface PrekeyBundle {
  identity_pubkey: string;
  signing_pubkey: string;
  signed_prekey: SignedPrekeyEntry;
  pq_prekey: SignedPrekeyEntry;
  one_time_prekeys: OneTimePrekeyEntry[];
  caps: string[];
}

/** Another device's bundle as the service answers it. */
export interface FetchedBundle {
  user_id?: string;
  device_id?: string;
  identity_pubkey: string;
  signing_pubkey?: string;
  signed_prekey: SignedPrekeyEntry;
  one_time_prekey?: OneTimePrekeyEntry;
  pq_prekey?: Partial<SignedPrekeyEntry>;
  caps?: string[] | string;
  /** How people comparing safety numbers tell the device: its platform code and when it was added. */
  platform?: string;
  created_at?: string;
}

/** The bundles of a device-list answer ({devices}) that name their device and identity key. */
export function deviceBundlesOf(answer: unknown): FetchedBundle[] {
  const list = (answer as { devices?: unknown } | null)?.devices;
  return Array.isArray(list) ? (list as FetchedBundle[]).filter((b) => typeof b?.device_id === 'string' && typeof b.identity_pubkey === 'string') : [];
}

/** The bytes the post-quantum prekey signature covers. */
export function pqPrekeySignatureInput(publicKey: Uint8Array): Uint8Array {
  return concatBytes(utf8(PQ_PREKEY_LABEL), publicKey);
}

export function bundleCaps(bundle: FetchedBundle): string[] {
  const caps = bundle.caps;
  if (Array.isArray(caps)) return caps.filter((c): c is string => typeof c === 'string');
  if (typeof caps === 'string') return caps.split(',').map((c) => c.trim());
  return [];
}

/** True only when the signed prekey carries a valid signature by the bundle's signing key. */
export function verifySignedPrekey(bundle: FetchedBundle): boolean {
  if (!isRecord(bundle) || !isRecord(bundle.signed_prekey)) return false;
  const signingKey = fromBase64Exact(bundle.signing_pubkey, 32);
  const prekey = fromBase64Exact(bundle.signed_prekey.public_key, 32);
  const signature = fromBase64Exact(bundle.signed_prekey.signature, 64);
  if (!signingKey || !prekey || !signature) return false;
  return verify(signingKey, prekey, signature);
}

export interface AcceptedPqPrekey {
  id: number;
  publicKey: Uint8Array;
}

/** The bundle's post-quantum prekey when it is well-formed and signed; null means "no PQ share". */
export function acceptedPqPrekey(bundle: FetchedBundle): AcceptedPqPrekey | null {
  const pq = bundle.pq_prekey;
  if (!isRecord(pq) || typeof pq.key_id !== 'number') return null;
  const signingKey = fromBase64Exact(bundle.signing_pubkey, 32);
  const publicKey = fromBase64Exact(pq.public_key, ML_KEM_PUBLIC_KEY_BYTES);
  const signature = fromBase64Exact(pq.signature, 64);
  if (!signingKey || !publicKey || !signature) return null;
  if (!verify(signingKey, pqPrekeySignatureInput(publicKey), signature)) return null;
  return { id: pq.key_id, publicKey };
}
