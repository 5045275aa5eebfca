import { createContext, use, useSyncExternalStore, type ReactNode } from 'react';
import type { LocaleStore } from '../../lib/i18n/locale';

const LocaleContext = createContext<LocaleStore | null>(null);

export function LocaleProvider({ store, children }: { store: LocaleStore; children: ReactNode }) {
  return <LocaleContext value={store}>{children}</LocaleContext>;
}

/** The current language and the text lookup; re-renders when the language changes. */
export function useLocale() {
  const store = use(LocaleContext);
  if (store === null) throw new Error('useLocale outside LocaleProvider');
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return { ...state, t: store.t, setLang: (code: string) => store.setLang(code), langs: store.langs };
}
