import { callEndpoint, directEndpoints } from '../api/endpoints';
import { errorText } from '../api/errors';
import { lockEnabled, lockoutRemaining, verifyPin } from '../applock/lock';
import { apiFor } from '../session/apiFor';
import { boundaryToken } from '../session/boundary';
import type { Session } from '../session/record';
import { StepUpCancelled, stepUpPrompts, withStepUp } from '../session/stepUp';
import { readCodeText } from './codeText';
import { linkPayloadError, linkTexts, readLinkPayload } from './payload';

/** Fixed texts of approving a link request on a signed-in device. */
export const approveTexts = {
  pinWrong: 'Uygulama kilidi PIN\'i yanlış',
  pinLockedOut: 'Çok fazla yanlış PIN; biraz bekleyip yeniden dene',
  linked: 'Cihaz bağlandı. Web/masaüstü oturum açacak.',
  failed: 'Bağlanamadı',
} as const;

export type ApprovalOutcome =
  | { kind: 'linked'; message: string }
  /** Refused before anything was sent; `field` is the entry to correct. */
  | { kind: 'refused'; field: 'code' | 'pin'; message: string }
  | { kind: 'failed'; message: string }
  /** The password prompt was dismissed: nothing to report. */
  | { kind: 'cancelled' };

export interface ApprovalInput {
  /** The scanned or pasted link payload. */
  text: string;
  /** The app-lock PIN; read only while the lock is on. */
  pin: string;
  /** Asks for the account password when the service wants a step-up; null when the user cancels. */
  askPassword: (prompt: string) => Promise<string | null>;
}

/**
 * Approves a new device's link request for this session: the app-lock PIN first, then the
 * payload rules, then the approval, repeated once with a step-up token if the service asks.
 */
export async function approveLink(session: Session, { text, pin, askPassword }: ApprovalInput): Promise<ApprovalOutcome> {
  if (readCodeText(text).kind === 'add') return { kind: 'refused', field: 'code', message: linkTexts.contactCode };
  const read = readLinkPayload(text);
  if (!read.ok) return { kind: 'refused', field: 'code', message: read.error };
  if (lockEnabled() && !(await verifyPin(pin))) {
    return { kind: 'refused', field: 'pin', message: lockoutRemaining() > 0 ? approveTexts.pinLockedOut : approveTexts.pinWrong };
  }
  const invalid = linkPayloadError(read.payload);
  if (invalid !== null) return { kind: 'refused', field: 'code', message: invalid };

  const { id, secret, pk } = read.payload;
  const api = apiFor(session);
  try {
    await withStepUp(api, stepUpPrompts.qrApproval, askPassword, (extras) =>
      callEndpoint(directEndpoints.qrApprove, { params: { id }, body: { secret, identity_pubkey: pk }, token: boundaryToken(session), extras }),
    );
  } catch (error) {
    if (error instanceof StepUpCancelled) return { kind: 'cancelled' };
    return { kind: 'failed', message: errorText(error, approveTexts.failed) };
  }
  return { kind: 'linked', message: approveTexts.linked };
}
