import type { DeviceFields } from '../api/endpoints';
import { normalizePhone } from './normalize';
import type { PhoneConfig } from './phoneConfig';

export type Channel = 'sms' | 'call';

/** What the phone sign-in needs from the service, Firebase and the session store; tests pass fakes. */
export interface PhoneSignInDeps {
  serviceSend(body: { phone: string; channel: Channel; recaptcha_token?: string }): Promise<unknown>;
  serviceVerify(body: { phone: string; code: string; display_name: string; reglock_pin?: string; reglock_token?: string } & DeviceFields): Promise<unknown>;
  firebaseVerify(body: { id_token: string; reglock_pin?: string } & DeviceFields): Promise<unknown>;
  sendVerificationCode(phoneNumber: string, recaptchaToken: string): Promise<string>;
  signInWithPhoneNumber(sessionInfo: string, code: string): Promise<string>;
  /** The session store's sign-in: runs `send` with this device's fields and keeps the session it answers. */
  phoneLogin(send: (fields: DeviceFields) => Promise<unknown>): Promise<unknown>;
}

/** A code on its way: the number it went to (shown from now on) and how to verify it. */
export interface SentCode {
  phone: string;
  /** Firebase's verification session (Firebase path only). */
  sessionInfo?: string;
  /** Answered by test deployments only. */
  devCode?: string;
}

export interface Verification {
  phone: string;
  code: string;
  sessionInfo?: string | undefined;
  /** Given once the service has asked for the registration-lock PIN. */
  pin?: string | undefined;
}

/** Between a verification refused for the registration lock and its repetition with the PIN. */
interface SignInCache {
  phone: string;
  idToken?: string | undefined;
  token?: string | undefined;
}

function errorCode(error: unknown): string | undefined {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : undefined;
}

function reglockTokenOf(error: unknown): string | undefined {
  const token = (error as { reglockToken?: unknown } | null)?.reglockToken;
  return typeof token === 'string' && token !== '' ? token : undefined;
}

export class PhoneSignIn {
  private cache: SignInCache | null = null;

  constructor(private readonly deps: PhoneSignInDeps) {}

  /** Sends a code by the configured path. */
  async requestCode(config: PhoneConfig, typed: string, channel: Channel, recaptchaToken: string): Promise<SentCode> {
    if (config.firebase) {
      const phone = normalizePhone(typed);
      return { phone, sessionInfo: await this.deps.sendVerificationCode(phone, recaptchaToken) };
    }
    const body = { phone: typed, channel, ...(recaptchaToken !== '' ? { recaptcha_token: recaptchaToken } : {}) };
    const answer = (await this.deps.serviceSend(body)) as { phone?: unknown; dev_code?: unknown } | null;
    const sent: SentCode = { phone: typeof answer?.phone === 'string' && answer.phone !== '' ? answer.phone : typed };
    if (typeof answer?.dev_code === 'string' && answer.dev_code !== '') sent.devCode = answer.dev_code;
    return sent;
  }

  /** Verifies the code (and the PIN when asked for) and signs in; keeps what a PIN round needs. */
  async verify(input: Verification): Promise<void> {
    const cached = this.cache?.phone === input.phone ? this.cache : null;
    const pin = input.pin !== undefined ? { reglock_pin: input.pin } : {};
    let idToken: string | undefined;
    try {
      await this.deps.phoneLogin(async (fields) => {
        if (input.sessionInfo !== undefined) {
          // Firebase's code is spent once it answered: the PIN round reuses its token.
          idToken = input.pin !== undefined && cached?.idToken !== undefined ? cached.idToken : await this.deps.signInWithPhoneNumber(input.sessionInfo, input.code);
          this.cache = { phone: input.phone, idToken };
          return this.deps.firebaseVerify({ id_token: idToken, ...pin, ...fields });
        }
        const token = cached?.token !== undefined ? { reglock_token: cached.token } : {};
        return this.deps.serviceVerify({ phone: input.phone, code: input.code.trim(), display_name: '', ...pin, ...token, ...fields });
      });
      this.cache = null;
    } catch (error) {
      const code = errorCode(error);
      if (code === 'reglock') this.cache = { phone: input.phone, idToken: idToken ?? cached?.idToken, token: reglockTokenOf(error) ?? cached?.token };
      else if (code !== 'reglock_wrong') this.cache = null;
      throw error;
    }
  }
}
