import { act, type ReactNode } from 'react';
import { builtInDictionaries, overrides } from '../../../i18n';
import { LocaleStore } from '../../../lib/i18n/locale';
import { render } from '../../../testing/render';
import { LocaleProvider } from '../LocaleContext';

/** The built-in dictionaries with `lang` chosen, touching neither storage nor the document. */
export function builtInLocale(lang = 'en'): LocaleStore {
  return new LocaleStore({
    builtIn: builtInDictionaries,
    overrides,
    savedLang: () => lang,
    saveLang: () => undefined,
    browserLangs: () => [],
    guessLang: async () => null,
    loadPacks: async () => null,
    applyDocument: () => undefined,
  });
}

/** Renders `ui` (jsdom) in English. */
export function renderInEnglish(ui: ReactNode): Promise<HTMLElement> {
  return render(<LocaleProvider store={builtInLocale()}>{ui}</LocaleProvider>);
}

/** Types as a user does: React listens for input events on the native value. */
export function typeInto(input: HTMLInputElement | null, value: string): void {
  if (input === null) throw new Error('no such field');
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
  act(() => {
    setter?.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
