import { localStore } from '../storage/local';

export type Theme = 'hearth' | 'classic';

const themeKey = 'tavu.theme';
const browserThemeColour: Record<Theme, string> = { hearth: '#F4EFE6', classic: '#0B141A' };

export function parseTheme(value: string | null): Theme {
  return value === 'classic' ? 'classic' : 'hearth';
}

export function currentTheme(): Theme {
  return parseTheme(localStore.get(themeKey));
}

/** Sets the document's theme and the browser's theme colour, and keeps the choice. */
export function applyTheme(theme: Theme, doc: Document = document): void {
  doc.documentElement.dataset['theme'] = theme;
  let meta = doc.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
  if (meta === null) {
    meta = doc.createElement('meta');
    meta.name = 'theme-color';
    doc.head.append(meta);
  }
  meta.content = browserThemeColour[theme];
  localStore.set(themeKey, theme);
}
