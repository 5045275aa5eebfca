import { builtInDictionaries, overrides } from '../../i18n';
import { callEndpoint, directEndpoints } from '../api/endpoints';
import { isDesktopHost } from '../desktop';
import { localStore } from '../storage/local';
import { LocaleStore } from './locale';
import { loadPacks, packsAddress } from './packs';

/** The saved interface language (per account slot). */
const langKey = 'tavu.lang';

async function serviceGuess(): Promise<string | null> {
  const answer = await callEndpoint(directEndpoints.locale, { params: {}, body: undefined, token: undefined, extras: {} });
  const language = (answer as { language?: unknown } | null)?.language;
  return typeof language === 'string' ? language : null;
}

/** The page's localisation, reading and writing the page's own storage and document. */
export function pageLocale(): LocaleStore {
  return new LocaleStore({
    builtIn: builtInDictionaries,
    overrides,
    savedLang: () => localStore.get(langKey),
    saveLang: (code) => localStore.set(langKey, code),
    browserLangs: () => [...(navigator.languages ?? []), navigator.language].filter((tag): tag is string => typeof tag === 'string'),
    guessLang: serviceGuess,
    loadPacks: () => loadPacks(packsAddress(isDesktopHost(), document.baseURI, location.origin)),
    applyDocument: (code, rtl) => {
      document.documentElement.lang = code;
      document.documentElement.dir = rtl ? 'rtl' : 'ltr';
    },
  });
}
