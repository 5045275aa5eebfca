import { callEndpoint, directEndpoints } from '../../lib/api/endpoints';
import { errorText } from '../../lib/api/errors';

export interface CodeNotice {
  ok: boolean;
  text: string;
}

/** The lines a form shows after asking for an e-mail code. */
export interface CodeNoticeTexts {
  /** A test deployment answers the code itself; the line shows it. */
  sent: (devCode: string) => string;
  mailed: string;
  failed: string;
}

/** Asks the service to mail a code to the address, and words the outcome for the form. */
export async function sendEmailCode(email: string, texts: CodeNoticeTexts): Promise<CodeNotice> {
  try {
    const answer = await callEndpoint(directEndpoints.authEmailSend, { params: {}, body: { email: email.trim() }, token: undefined, extras: {} });
    const devCode = (answer as { dev_code?: unknown } | null)?.dev_code;
    return { ok: true, text: typeof devCode === 'string' && devCode !== '' ? texts.sent(devCode) : texts.mailed };
  } catch (error) {
    return { ok: false, text: errorText(error, texts.failed) };
  }
}
