import { phoneSettings } from './settings';

export interface RecaptchaParams {
  sitekey: string;
  size: 'normal' | 'compact';
  theme: 'light' | 'dark';
  callback: (token: string) => void;
  'expired-callback': () => void;
  'error-callback': () => void;
}

/** The part of Google's reCAPTCHA interface the phone form uses. */
export interface Recaptcha {
  render(container: HTMLElement, params: RecaptchaParams): number;
  reset(widget?: number): void;
}

export type RecaptchaFailure = 'recaptcha_timeout' | 'recaptcha_unavailable' | 'recaptcha_load_failed';

export class RecaptchaLoadError extends Error {
  override readonly name = 'RecaptchaLoadError';

  constructor(readonly code: RecaptchaFailure) {
    super(code);
  }
}

export interface LoaderEnv {
  doc: Document;
  win: Window;
  scriptUrl: string;
  limitMs: number;
}

const loadLimitMs = 15_000;
let loading: Promise<Recaptcha> | null = null;
let callbacks = 0;

function defaultEnv(): LoaderEnv {
  return { doc: document, win: window, scriptUrl: phoneSettings.recaptchaScript, limitMs: loadLimitMs };
}

type Slots = Record<string, unknown>;

function inject({ doc, win, scriptUrl, limitMs }: LoaderEnv): Promise<Recaptcha> {
  return new Promise((resolve, reject) => {
    callbacks += 1;
    const name = `tavuRecaptchaReady${String(callbacks)}`;
    const slots = win as unknown as Slots;
    const script = doc.createElement('script');
    let settled = false;
    const finish = (failure: RecaptchaFailure | null) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      Reflect.deleteProperty(slots, name);
      const api = slots['grecaptcha'] as Partial<Recaptcha> | undefined;
      const problem = failure ?? (typeof api?.render === 'function' ? null : 'recaptcha_unavailable');
      if (problem === null) {
        resolve(api as Recaptcha);
        return;
      }
      script.remove();
      reject(new RecaptchaLoadError(problem));
    };
    const timer = setTimeout(() => finish('recaptcha_timeout'), limitMs);
    slots[name] = () => finish(null);
    script.addEventListener('error', () => finish('recaptcha_load_failed'));
    const url = new URL(scriptUrl, doc.baseURI);
    url.searchParams.set('onload', name);
    url.searchParams.set('render', 'explicit');
    script.src = url.toString();
    script.async = true;
    doc.head.append(script);
  });
}

/** Loads the script once per page; after a failure the next call tries again. */
export function loadRecaptcha(env: LoaderEnv = defaultEnv()): Promise<Recaptcha> {
  loading ??= inject(env).catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}
