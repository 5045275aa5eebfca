/** Fixed texts of device linking on the approving side. */
export const linkTexts = {
  incomplete: 'QR içeriği eksik',
  notLinkCode: 'Geçerli cihaz bağlama karekodu gerekiyor.',
  updateBoth: 'İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.',
  contactCode: 'Bu bir arkadaş karekodu. Kişiler > QR ile tara.',
} as const;

export interface LinkPayload {
  id: string;
  secret: string;
  pk: string;
}

export type LinkRead = { ok: true; payload: LinkPayload } | { ok: false; error: string };

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
// Standard base64 of a 32-byte X25519 public key.
const identityKey = /^[A-Za-z0-9+/]{43}=$/;

/** The QR text for a link request: "tavu://link?id=…&s=…&pk=…". */
export function linkPayloadText({ id, secret, pk }: LinkPayload): string {
  return `tavu://link?id=${encodeURIComponent(id)}&s=${encodeURIComponent(secret)}&pk=${encodeURIComponent(pk)}`;
}

/** Reads the parameters from a scanned or pasted payload; a paste of only the query part counts too. */
export function readLinkPayload(text: string): LinkRead {
  const trimmed = text.trim();
  const mark = trimmed.indexOf('?');
  const query = new URLSearchParams(mark >= 0 ? trimmed.slice(mark + 1) : trimmed);
  const id = query.get('id') ?? '';
  const secret = query.get('s') ?? '';
  if (id === '' || secret === '') return { ok: false, error: linkTexts.incomplete };
  return { ok: true, payload: { id, secret, pk: query.get('pk') ?? '' } };
}

/** Checks a read payload before approval: null when it may be sent, else the text to show. */
export function linkPayloadError({ id, secret, pk }: LinkPayload): string | null {
  if (!uuid.test(id)) return linkTexts.notLinkCode;
  if (secret === '' || !identityKey.test(pk)) return linkTexts.updateBoth;
  return null;
}
