import { isRightToLeft, knownCodes, languages, matchTag, type Language } from './languages';
import { lookup, type Dictionaries, type Dictionary, type Values } from './lookup';

export type LangSource = 'saved' | 'browser' | 'ip' | 'default';

export interface LocaleState {
  lang: string;
  source: LangSource;
  ready: boolean;
}

export interface LocaleDeps {
  builtIn: Dictionaries;
  overrides: Dictionaries;
  savedLang: () => string | null;
  saveLang: (code: string) => void;
  /** The browser's language list followed by its main language. */
  browserLangs: () => readonly string[];
  /** The service's guess from the network address ("/v1/locale" `language`), or null. */
  guessLang: () => Promise<string | null>;
  loadPacks: () => Promise<Dictionaries | null>;
  /** Sets the document's language and direction. */
  applyDocument: (code: string, rtl: boolean) => void;
}

type Listener = () => void;

export class LocaleStore {
  private dictionaries: Dictionaries;
  private state: LocaleState;
  private readonly listeners = new Set<Listener>();

  constructor(private readonly deps: LocaleDeps) {
    this.dictionaries = deps.builtIn;
    this.state = { lang: this.immediateChoice(), source: 'default', ready: false };
    this.deps.applyDocument(this.state.lang, isRightToLeft(this.state.lang));
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): LocaleState => this.state;

  readonly langs: readonly Language[] = languages;

  readonly t = (key: string, values?: Values): string => lookup(this.deps.overrides, this.dictionaries, this.state.lang, key, values);

  private publish(next: Partial<LocaleState>): void {
    this.state = { ...this.state, ...next };
    this.deps.applyDocument(this.state.lang, isRightToLeft(this.state.lang));
    for (const listener of this.listeners) listener();
  }

  private firstBrowserMatch(): string | null {
    for (const tag of this.deps.browserLangs()) {
      const code = matchTag(tag, knownCodes);
      if (code !== null) return code;
    }
    return null;
  }

  /** Before anything is fetched: the saved choice, a browser language, else Turkish. */
  private immediateChoice(): string {
    const saved = this.deps.savedLang();
    const fromSaved = saved === null ? null : matchTag(saved, knownCodes);
    return fromSaved ?? this.firstBrowserMatch() ?? 'tr';
  }

  private async loadedPacks(): Promise<void> {
    const packs = await this.deps.loadPacks();
    if (packs === null) return;
    // Per key: a text the pack lacks keeps its built-in wording.
    const merged: Record<string, Dictionary> = { ...this.dictionaries };
    for (const [code, texts] of Object.entries(packs)) merged[code] = { ...merged[code], ...texts };
    this.dictionaries = merged;
  }

  /** The background choice; marks the store ready. */
  async start(): Promise<void> {
    const saved = this.deps.savedLang();
    let chosen: string | null = saved === null ? null : matchTag(saved, knownCodes);
    let source: LangSource = 'saved';
    if (chosen === null) {
      chosen = this.firstBrowserMatch();
      source = 'browser';
    }
    if (chosen === null) {
      const guess = await this.deps.guessLang().catch(() => null);
      chosen = guess === null ? null : matchTag(guess, knownCodes);
      source = 'ip';
    }
    if (chosen === null) {
      chosen = 'tr';
      source = 'default';
    }
    if (this.dictionaries[chosen] === undefined) await this.loadedPacks();
    const available = Object.keys(this.dictionaries);
    const final = matchTag(chosen, available) ?? (available.includes('tr') ? 'tr' : 'en');
    this.publish({ lang: final, source, ready: true });
  }

  async setLang(code: string): Promise<void> {
    let match = matchTag(code, Object.keys(this.dictionaries));
    if (match === null) {
      await this.loadedPacks();
      match = matchTag(code, Object.keys(this.dictionaries));
    }
    if (match === null) return;
    this.deps.saveLang(match);
    this.publish({ lang: match, source: 'saved' });
  }
}
