export interface Language {
  code: string;
  name: string;
}

/** Every interface language with its native name; shown "tr", "en", then the rest by name. */
const languageNames: Record<string, string> = {
  ar: 'العربية',
  az: 'Azərbaycan',
  bg: 'Български',
  bn: 'বাংলা',
  ca: 'Català',
  cs: 'Čeština',
  da: 'Dansk',
  de: 'Deutsch',
  el: 'Ελληνικά',
  en: 'English',
  es: 'Español',
  et: 'Eesti',
  fa: 'فارسی',
  fi: 'Suomi',
  fr: 'Français',
  he: 'עברית',
  hi: 'हिन्दी',
  hy: 'Հայերեն',
  hr: 'Hrvatski',
  hu: 'Magyar',
  id: 'Indonesia',
  it: 'Italiano',
  ja: '日本語',
  ka: 'ქართული',
  kk: 'Қазақша',
  ko: '한국어',
  lt: 'Lietuvių',
  lv: 'Latviešu',
  ms: 'Melayu',
  nb: 'Norsk',
  nl: 'Nederlands',
  pl: 'Polski',
  pt: 'Português',
  ro: 'Română',
  ru: 'Русский',
  sk: 'Slovenčina',
  sl: 'Slovenščina',
  sq: 'Shqip',
  sr: 'Srpski',
  sv: 'Svenska',
  sw: 'Kiswahili',
  th: 'ไทย',
  tr: 'Türkçe',
  uk: 'Українська',
  ur: 'اردو',
  uz: 'Oʻzbekcha',
  vi: 'Tiếng Việt',
  zh: '中文',
};

const pinned = ['tr', 'en'];

export const languages: readonly Language[] = [
  ...pinned.map((code) => ({ code, name: languageNames[code] ?? code })),
  ...Object.entries(languageNames)
    .filter(([code]) => !pinned.includes(code))
    .map(([code, name]) => ({ code, name }))
    .sort((a, b) => a.name.localeCompare(b.name, 'en')),
];

export const knownCodes: readonly string[] = languages.map((l) => l.code);

const rightToLeft = new Set(['ar', 'fa', 'he', 'ur', 'ps', 'yi']);

export function isRightToLeft(code: string): boolean {
  return rightToLeft.has(code);
}

const aliases: Record<string, string> = {
  'nb-no': 'nb',
  no: 'nb',
  nn: 'nb',
  'pt-br': 'pt',
  'pt-pt': 'pt',
  'zh-cn': 'zh',
  'zh-hans': 'zh',
  'zh-hant': 'zh',
  'zh-tw': 'zh',
  'zh-hk': 'zh',
  'zh-mo': 'zh',
  fil: 'en',
  tl: 'en',
  iw: 'he',
  in: 'id',
  jv: 'id',
  ckb: 'fa',
};

/** The available code a language tag selects, or null. */
export function matchTag(tag: string, available: readonly string[]): string | null {
  const normal = tag.trim().toLowerCase().replace(/_/g, '-');
  const whole = aliases[normal] ?? normal;
  if (available.includes(whole)) return whole;
  const main = normal.split('-')[0] ?? '';
  const base = aliases[main] ?? main;
  return available.includes(base) ? base : null;
}
