export type Dictionary = Readonly<Record<string, string>>;
export type Dictionaries = Readonly<Record<string, Dictionary>>;
export type Values = Readonly<Record<string, string | number>>;

/** Override for the language, its dictionary, the English override, English, Turkish, and finally the key itself. */
export function lookup(overrides: Dictionaries, dictionaries: Dictionaries, lang: string, key: string, values?: Values): string {
  const text =
    overrides[lang]?.[key] ?? dictionaries[lang]?.[key] ?? overrides['en']?.[key] ?? dictionaries['en']?.[key] ?? dictionaries['tr']?.[key] ?? key;
  if (values === undefined) return text;
  return text.replace(/\{([^}]+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}
