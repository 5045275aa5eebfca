import { callEndpoint, directEndpoints } from '../../lib/api/endpoints';
import { errorText } from '../../lib/api/errors';
import { authTexts } from './authTexts';

export interface CodeNotice {
  ok: boolean;
  text: string;
}

/** Asks the service to mail a registration code; a test deployment answers the code itself. */
export async function sendEmailCode(email: string): Promise<CodeNotice> {
  try {
    const answer = await callEndpoint(directEndpoints.authEmailSend, { params: {}, body: { email: email.trim() }, token: undefined, extras: {} });
    const devCode = (answer as { dev_code?: unknown } | null)?.dev_code;
    return { ok: true, text: typeof devCode === 'string' && devCode !== '' ? authTexts.codeSent + devCode : authTexts.codeMailed };
  } catch (error) {
    return { ok: false, text: errorText(error, authTexts.codeFailed) };
  }
}
