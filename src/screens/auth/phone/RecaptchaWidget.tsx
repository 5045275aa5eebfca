import { useEffect, useRef, useState, type RefObject } from 'react';
import { loadRecaptcha } from '../../../lib/phone/recaptchaLoader';
import { useLocale } from '../../common/LocaleContext';

type CaptchaState = 'loading' | 'ready' | 'verified' | 'expired' | 'failed';
type Size = 'normal' | 'compact';
type Theme = 'light' | 'dark';

/** Google's normal widget is 304 pixels wide; anything narrower takes the compact one. */
const normalWidth = 304;

const captions: Record<CaptchaState, string> = {
  loading: 'phone.captchaLoading',
  ready: 'phone.captchaHelp',
  verified: 'phone.captchaContinue',
  expired: 'phone.captchaExpired',
  failed: 'phone.captchaFailed',
};

function widgetTheme(): Theme {
  return document.documentElement.dataset['theme'] === 'classic' ? 'dark' : 'light';
}

/** The widget's size for the room it has, kept up to date as the room changes. */
function useWidgetSize(holder: RefObject<HTMLElement | null>): Size {
  const [size, setSize] = useState<Size>('normal');
  useEffect(() => {
    const element = holder.current;
    if (element === null) return;
    const measure = () => setSize(element.getBoundingClientRect().width >= normalWidth ? 'normal' : 'compact');
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [holder]);
  return size;
}

/** The widget's theme: dark under the dark app theme, followed when the theme changes. */
function useWidgetTheme(): Theme {
  const [theme, setTheme] = useState<Theme>(widgetTheme);
  useEffect(() => {
    const observer = new MutationObserver(() => setTheme(widgetTheme()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => observer.disconnect();
  }, []);
  return theme;
}

/** Google's robot check; hands its token up on success and '' whenever there is none. */
export function RecaptchaWidget({ siteKey, onToken }: { siteKey: string; onToken: (token: string) => void }) {
  const { t } = useLocale();
  const holder = useRef<HTMLDivElement>(null);
  const slot = useRef<HTMLDivElement>(null);
  const tokenSink = useRef(onToken);
  tokenSink.current = onToken;
  const size = useWidgetSize(holder);
  const theme = useWidgetTheme();
  const [attempt, setAttempt] = useState(0);
  const [state, setState] = useState<CaptchaState>('loading');

  useEffect(() => {
    const target = slot.current;
    if (target === null) return;
    let current = true;
    const report = (next: CaptchaState, token: string) => {
      if (!current) return;
      setState(next);
      tokenSink.current(token);
    };
    report('loading', '');
    loadRecaptcha().then(
      (api) => {
        if (!current) return;
        // A widget cannot be rendered twice into one element: each render gets a fresh one.
        const mount = document.createElement('div');
        target.replaceChildren(mount);
        try {
          api.render(mount, {
            sitekey: siteKey,
            size,
            theme,
            callback: (token) => report('verified', token),
            'expired-callback': () => report('expired', ''),
            'error-callback': () => report('failed', ''),
          });
          report('ready', '');
        } catch {
          report('failed', '');
        }
      },
      () => report('failed', ''),
    );
    return () => {
      current = false;
      target.replaceChildren();
    };
  }, [siteKey, size, theme, attempt]);

  const retry = state === 'expired' || state === 'failed';
  return (
    <div className="recaptcha" ref={holder} data-captcha-state={state}>
      <div className="recaptcha__slot" ref={slot} hidden={state === 'failed'} />
      <p className={retry ? 'recaptcha__caption recaptcha__caption--problem' : 'recaptcha__caption'} role="status">
        {state === 'loading' && <span className="spinner spinner--small" aria-hidden="true" />}
        {state === 'verified' && <span className="recaptcha__badge">{t('phone.captchaVerified')}</span>}
        <span>{t(captions[state])}</span>
      </p>
      {retry && (
        <button type="button" className="button button--quiet recaptcha__retry" onClick={() => setAttempt((n) => n + 1)}>
          {t('phone.captchaRetry')}
        </button>
      )}
    </div>
  );
}
