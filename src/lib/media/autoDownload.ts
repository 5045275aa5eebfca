import { readJson } from '../storage/local';
import type { MediaKind } from './download';

export type AutoDownload = 'always' | 'wifi' | 'never';

export const autoDownloadKey = 'tavu.pref.autoDownload';

const defaults: Readonly<Record<MediaKind, AutoDownload>> = { image: 'always', audio: 'always', video: 'wifi', file: 'wifi' };
const choices: ReadonlySet<unknown> = new Set(['always', 'wifi', 'never']);

/** The stored preference per kind; a missing or invalid value is the kind's default. */
export function autoDownloadPreference(stored: unknown = readJson(autoDownloadKey)): Record<MediaKind, AutoDownload> {
  const record = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  const pick = (kind: MediaKind): AutoDownload => (choices.has(record[kind]) ? (record[kind] as AutoDownload) : defaults[kind]);
  return { image: pick('image'), audio: pick('audio'), video: pick('video'), file: pick('file') };
}

interface Connection {
  type?: string;
  saveData?: boolean;
}

/** "wifi" downloads unless the platform reports a cellular connection or a data-saving mode. */
export function downloadsNow(choice: AutoDownload, connection: Connection | undefined = (globalThis.navigator as { connection?: Connection } | undefined)?.connection): boolean {
  if (choice !== 'wifi') return choice === 'always';
  return connection?.type !== 'cellular' && connection?.saveData !== true;
}
