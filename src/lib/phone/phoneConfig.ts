import { callEndpoint, directEndpoints } from '../api/endpoints';
import { phoneSettings } from './settings';

/** How this service delivers phone codes, as the sign-in screen needs it. */
export interface PhoneConfig {
  /** The reCAPTCHA site key; empty when the service asks for no robot check. */
  siteKey: string;
  /** Codes go through Firebase (the client drives it) rather than through the service. */
  firebase: boolean;
  voice: boolean;
}

const configLimitMs = 15_000;

/**
 * Reads the service's answer; null when it cannot be used. The Firebase path is chosen by the
 * provider, not by a site key being present, and needs both a site key and this build's API key.
 */
export function parsePhoneConfig(answer: unknown, firebaseApiKey = phoneSettings.firebaseApiKey): PhoneConfig | null {
  const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  const { ok, site_key: siteKey, provider, voice_supported: voice } = record;
  if (ok !== true || typeof siteKey !== 'string' || typeof provider !== 'string' || provider === '') return null;
  const firebase = provider === 'firebase';
  const key = siteKey.trim();
  if (firebase && (key === '' || firebaseApiKey === '')) return null;
  return { siteKey: key, firebase, voice: !firebase && voice === true };
}

/** Loads the configuration, giving up after 15 seconds; fails with null for an unusable answer. */
export async function loadPhoneConfig(limitMs = configLimitMs): Promise<PhoneConfig | null> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), limitMs);
  try {
    const answer = await callEndpoint(directEndpoints.phoneRecaptcha, { params: {}, body: undefined, token: undefined, extras: { signal: abort.signal } });
    return parsePhoneConfig(answer);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
