import type { Dictionaries, Dictionary } from './lookup';

/** The language pack: valid only with English, Turkish and at least one more language. */
export function parsePacks(value: unknown): Dictionaries | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const packs: Record<string, Dictionary> = {};
  for (const [code, dictionary] of Object.entries(value as Record<string, unknown>)) {
    if (typeof dictionary !== 'object' || dictionary === null || Array.isArray(dictionary)) continue;
    const texts: Record<string, string> = {};
    for (const [key, text] of Object.entries(dictionary as Record<string, unknown>)) if (typeof text === 'string') texts[key] = text;
    packs[code] = texts;
  }
  const codes = Object.keys(packs);
  return codes.includes('en') && codes.includes('tr') && codes.length > 2 ? packs : null;
}

/** Where the pack is served: beside the document in the desktop host, at the origin's root in a browser. */
export function packsAddress(desktop: boolean, baseUri: string, origin: string): string {
  return desktop ? new URL('i18n/packs.json', baseUri).href : `${origin}/i18n/packs.json`;
}

let loading: Promise<Dictionaries | null> | null = null;

/** Loads the pack once at a time; a failed or invalid load is forgotten so a later call tries again. */
export function loadPacks(address: string): Promise<Dictionaries | null> {
  loading ??= fetch(address)
    .then(async (response) => (response.ok ? parsePacks(await response.json()) : null))
    .catch(() => null)
    .then((packs) => {
      if (packs === null) loading = null;
      return packs;
    });
  return loading;
}
