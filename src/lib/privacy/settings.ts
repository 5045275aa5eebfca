import type { SessionApi } from '../session/apiFor';
import { localStore } from '../storage/local';

/** This device's preference for new one-to-one chats: "0" is off, anything else or nothing on. */
const defaultSecretKey = 'tavu.pref.defaultSecret';

export type Audience = 'everybody' | 'contacts' | 'nobody';
export const audiences: readonly Audience[] = ['everybody', 'contacts', 'nobody'];

/** The timers a new chat may start with, in seconds; 0 is off. */
export const defaultDisappearChoices = [0, 3600, 86400, 604800, 2419200] as const;
export type DefaultDisappear = (typeof defaultDisappearChoices)[number];

/** The privacy choices as the service answers them; a field it leaves out is not shown. */
export interface PrivacySettings {
  last_seen?: Audience;
  profile_photo?: Audience;
  group_invites?: Audience;
  calls?: Audience;
  default_disappear_sec?: number;
  default_secret_chats?: boolean;
  read_receipts?: boolean;
  typing?: boolean;
  find_by_phone?: boolean;
  find_by_username?: boolean;
}
export type AudienceField = 'last_seen' | 'profile_photo' | 'group_invites' | 'calls';
export type FlagField = 'default_secret_chats' | 'read_receipts' | 'typing' | 'find_by_phone' | 'find_by_username';

const audienceFields: readonly AudienceField[] = ['last_seen', 'profile_photo', 'group_invites', 'calls'];
const flagFields: readonly FlagField[] = ['default_secret_chats', 'read_receipts', 'typing', 'find_by_phone', 'find_by_username'];

/** The `privacy` member of an answer, keeping only fields with a value the service may send. */
export function readPrivacy(answer: unknown): PrivacySettings {
  const raw = (answer as { privacy?: unknown } | null)?.privacy;
  if (typeof raw !== 'object' || raw === null) return {};
  const fields = raw as Record<string, unknown>;
  const settings: PrivacySettings = {};
  for (const name of audienceFields) {
    const value = fields[name];
    if (audiences.includes(value as Audience)) settings[name] = value as Audience;
  }
  for (const name of flagFields) {
    if (typeof fields[name] === 'boolean') settings[name] = fields[name];
  }
  const timer = fields.default_disappear_sec;
  if ((defaultDisappearChoices as readonly unknown[]).includes(timer)) settings.default_disappear_sec = timer as number;
  return settings;
}

/** Whether new one-to-one chats start secret on this device (the local preference). */
export function defaultSecretOn(): boolean {
  return localStore.get(defaultSecretKey) !== '0';
}

export function setDefaultSecret(on: boolean): void {
  localStore.set(defaultSecretKey, on ? '1' : '0');
}

/** The account's choice, once it has one, overrides this device's preference. */
function adoptDefaultSecret(settings: PrivacySettings): PrivacySettings {
  if (settings.default_secret_chats !== undefined) setDefaultSecret(settings.default_secret_chats);
  return settings;
}

type PrivacyApi = Pick<SessionApi, 'privacy' | 'patchPrivacy'>;

export async function loadPrivacy(api: Pick<PrivacyApi, 'privacy'>): Promise<PrivacySettings> {
  return adoptDefaultSecret(readPrivacy(await api.privacy()));
}

/** Sends only the changed field; the answer is the whole of the settings after it. */
export async function changePrivacy(api: Pick<PrivacyApi, 'patchPrivacy'>, change: PrivacySettings): Promise<PrivacySettings> {
  return adoptDefaultSecret(readPrivacy(await api.patchPrivacy({ ...change })));
}
