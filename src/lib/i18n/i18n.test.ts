import { describe, expect, it, vi } from 'vitest';
import { knownCodes, languages, matchTag } from './languages';
import { LocaleStore, type LocaleDeps } from './locale';
import { lookup } from './lookup';
import { loadPacks, parsePacks } from './packs';

describe('matchTag', () => {
  it.each([
    ['pt_BR', 'pt'],
    ['pt-PT', 'pt'],
    ['zh-Hant-TW', 'zh'],
    ['iw', 'he'],
    ['fil', 'en'],
    ['de-AT', 'de'],
    [' NB-no ', 'nb'],
    ['ckb', 'fa'],
    ['xx-YY', null],
  ])('%j selects %j', (tag, code) => {
    expect(matchTag(tag, knownCodes)).toBe(code);
  });
});

describe('the language list', () => {
  it('shows Turkish and English first, then the rest by native name', () => {
    expect(languages).toHaveLength(48);
    expect(languages.slice(0, 3).map((l) => l.code)).toEqual(['tr', 'en', 'az']);
    expect(languages.map((l) => l.code)).not.toContain('ps');
  });
});

describe('lookup', () => {
  const overrides = { en: { 'only.override': 'EN override' }, tr: {} };
  const dictionaries = { en: { 'a.b': 'Hello {name}, {name}!', 'en.only': 'English' }, tr: { 'tr.only': 'Türkçe' }, de: {} };
  it.each([
    ['de', 'only.override', 'EN override'],
    ['de', 'en.only', 'English'],
    ['de', 'tr.only', 'Türkçe'],
    ['de', 'missing.key', 'missing.key'],
  ])('in %s, %s reads %j', (lang, key, text) => {
    expect(lookup(overrides, dictionaries, lang, key)).toBe(text);
  });

  it('fills every occurrence of a given placeholder and leaves others', () => {
    expect(lookup(overrides, dictionaries, 'en', 'a.b', { name: 'Ada' })).toBe('Hello Ada, Ada!');
    expect(lookup(overrides, dictionaries, 'en', 'a.b', {})).toBe('Hello {name}, {name}!');
  });
});

describe('language packs', () => {
  it.each([
    [{ en: {}, tr: {} }, false],
    [{ en: {}, de: {}, fr: {} }, false],
    [{ en: {}, tr: {}, de: { x: 'y', n: 5 } }, true],
    [[], false],
  ])('%j is valid: %s', (file, valid) => {
    expect(parsePacks(file) !== null).toBe(valid);
  });

  it('forgets a failed load and tries again', async () => {
    const fetch = vi
      .fn()
      .mockRejectedValueOnce(new TypeError('offline'))
      .mockResolvedValue(new Response(JSON.stringify({ en: {}, tr: {}, ar: { 'nav.language': 'اللغة' } })));
    vi.stubGlobal('fetch', fetch);
    expect(await loadPacks('http://x/i18n/packs.json')).toBeNull();
    expect(await loadPacks('http://x/i18n/packs.json')).toEqual({ en: {}, tr: {}, ar: { 'nav.language': 'اللغة' } });
    expect(await loadPacks('http://x/i18n/packs.json')).not.toBeNull();
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});

function localeDeps(overrides: Partial<LocaleDeps> = {}) {
  const documentState = { lang: '', rtl: false };
  const saved: string[] = [];
  const deps: LocaleDeps = {
    builtIn: { en: { 'boot.session': 'Signing in…' }, tr: { 'boot.session': 'Oturum açılıyor…' } },
    overrides: { en: {}, tr: {} },
    savedLang: () => null,
    saveLang: (code) => saved.push(code),
    browserLangs: () => [],
    guessLang: async () => null,
    loadPacks: async () => null,
    applyDocument: (lang, rtl) => Object.assign(documentState, { lang, rtl }),
    ...overrides,
  };
  return { deps, documentState, saved };
}

describe('LocaleStore', () => {
  it('starts a de-AT browser in German at once, with English texts until the pack arrives', async () => {
    let arrive: (packs: Record<string, Record<string, string>>) => void = () => {};
    const { deps, documentState } = localeDeps({
      browserLangs: () => ['de-AT', 'de'],
      loadPacks: () => new Promise((resolve) => (arrive = resolve)),
    });
    const store = new LocaleStore(deps);
    expect(store.getState()).toEqual({ lang: 'de', source: 'default', ready: false });
    expect(documentState.lang).toBe('de');
    expect(store.t('boot.session')).toBe('Signing in…');

    const started = store.start();
    arrive({ en: {}, tr: {}, de: { 'boot.session': 'Anmeldung…' } });
    await started;
    expect(store.getState()).toEqual({ lang: 'de', source: 'browser', ready: true });
    expect(store.t('boot.session')).toBe('Anmeldung…');
  });

  it.each([
    ['a saved choice', { savedLang: () => 'en' }, { lang: 'en', source: 'saved' }],
    ['the service guess', { guessLang: async () => 'en-GB' }, { lang: 'en', source: 'ip' }],
    ['nothing', {}, { lang: 'tr', source: 'default' }],
    ['a language without a pack', { browserLangs: () => ['ja'] }, { lang: 'tr', source: 'browser' }],
  ])('chooses from %s', async (_case, overrides, expected) => {
    const { deps } = localeDeps(overrides);
    const store = new LocaleStore(deps);
    await store.start();
    expect(store.getState()).toEqual({ ...expected, ready: true });
  });

  it('switches the document to right-to-left for Arabic and back for English, saving the choice', async () => {
    const { deps, documentState, saved } = localeDeps({ loadPacks: async () => ({ en: {}, tr: {}, ar: { 'nav.language': 'اللغة' } }) });
    const store = new LocaleStore(deps);
    await store.start();
    await store.setLang('ar');
    expect(documentState).toEqual({ lang: 'ar', rtl: true });
    expect(store.t('nav.language')).toBe('اللغة');
    await store.setLang('en');
    expect(documentState).toEqual({ lang: 'en', rtl: false });
    expect(saved).toEqual(['ar', 'en']);
  });

  it('keeps built-in texts the pack lacks', async () => {
    const { deps } = localeDeps({ savedLang: () => 'en', loadPacks: async () => ({ en: {}, tr: {}, ar: {} }) });
    const store = new LocaleStore(deps);
    await store.start();
    await store.setLang('ar');
    expect(store.t('boot.session')).toBe('Signing in…');
  });

  it('leaves the language alone when no pack has the chosen one', async () => {
    const { deps, saved } = localeDeps({ savedLang: () => 'en' });
    const store = new LocaleStore(deps);
    await store.start();
    await store.setLang('ko');
    expect(store.getState().lang).toBe('en');
    expect(saved).toEqual([]);
  });
});
