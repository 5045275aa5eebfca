import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { platformCode, type PlatformCode } from '../../lib/api/platform';
import { LangSelect } from '../common/LangSelect';
import { useLocale } from '../common/LocaleContext';
import { isRtl, tabIndexForKey } from '../common/tabKeys';
import { Placeholder } from '../common/Placeholder';
import { PhoneSignIn } from './phone/PhoneSignIn';
import { QrSignIn } from './qr/QrSignIn';
import { UserForm } from './UserForm';
import '../common/segmentedTabs.css';
import './auth.css';

const downloadAddress = 'https://tavu.app/';
const privacyPath = '/privacy';

export type AuthTab = 'phone' | 'qr' | 'user';

const tabs: readonly AuthTab[] = ['phone', 'qr', 'user'];
const tabLabels: Record<AuthTab, string> = { phone: 'auth.tab.phone', qr: 'auth.tab.qr', user: 'auth.tab.user' };
const narrowWidth = 899;

/** Phones and narrow windows start with the phone code; larger screens with the QR code a phone can scan. */
export function firstTab(width: number, platform: PlatformCode): AuthTab {
  return width <= narrowWidth || platform === 'android' || platform === 'ios' ? 'phone' : 'qr';
}

/** The person an "add" link asks to add once signed in, without leading "@"s. */
export function pendingAddName(search: string): string | null {
  const name = new URLSearchParams(search).get('add')?.trim().replace(/^@+/, '') ?? '';
  return name === '' ? null : name;
}

function isStandalone(): boolean {
  const legacy = (navigator as Navigator & { standalone?: boolean }).standalone === true;
  return legacy || globalThis.matchMedia?.('(display-mode: standalone)').matches === true;
}

/** The three ways in, as tabs: arrow keys, Home and End move between them, Enter or Space opens one. */
function SignInTabs() {
  const { t } = useLocale();
  const id = useId();
  const [selected, setSelected] = useState<AuthTab>(() => firstTab(window.innerWidth, platformCode()));
  const [focused, setFocused] = useState<AuthTab>(selected);
  const buttons = useRef(new Map<AuthTab, HTMLButtonElement>());

  const focusTab = (tab: AuthTab) => {
    setFocused(tab);
    buttons.current.get(tab)?.focus();
  };
  const show = (tab: AuthTab) => {
    setSelected(tab);
    focusTab(tab);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabIndexForKey(event.key, tabs.indexOf(focused), tabs.length, isRtl(event.currentTarget));
    const next = index === null ? undefined : tabs[index];
    if (next === undefined) return;
    event.preventDefault();
    focusTab(next);
  };

  const panelId = `${id}-panel`;
  return (
    <>
      <div className="segmented-tabs auth-tabs" role="tablist" aria-label={t('auth.tabsLabel')} onKeyDown={onKeyDown}>
        {tabs.map((tab) => (
          <button
            key={tab}
            ref={(element) => {
              if (element) buttons.current.set(tab, element);
              else buttons.current.delete(tab);
            }}
            type="button"
            role="tab"
            id={`${id}-${tab}`}
            className="segmented-tabs__tab auth-tabs__tab"
            data-tab={tab}
            aria-selected={tab === selected}
            aria-controls={panelId}
            tabIndex={tab === focused ? 0 : -1}
            onClick={() => show(tab)}
            onFocus={() => setFocused(tab)}
          >
            {t(tabLabels[tab])}
          </button>
        ))}
      </div>
      <div
        className="auth-tabs__panel"
        role="tabpanel"
        id={panelId}
        aria-labelledby={`${id}-${selected}`}
        data-panel={selected}
        // The QR panel may hold nothing focusable; the panel itself then takes the tab stop.
        tabIndex={selected === 'qr' ? 0 : undefined}
      >
        {selected === 'phone' && <PhoneSignIn />}
        {selected === 'qr' && <QrSignIn />}
        {selected === 'user' && <UserForm onShowTab={show} />}
      </div>
    </>
  );
}

/** Sign-in for the application ("app") and the console ("ops"); the console's form comes with the console. */
export default function AuthScreen({ variant }: { variant: 'app' | 'ops' }) {
  const { t } = useLocale();
  if (variant === 'ops') return <Placeholder screen="auth-ops" text={t('placeholder.admin')} />;
  const adding = pendingAddName(location.search);
  const iosInstall = platformCode() === 'ios' && !isStandalone();
  return (
    <main className="screen auth" data-screen="auth">
      <div className="auth__panel">
        <header className="auth__head">
          <img className="auth__mark" src="/icons/tavu.svg" alt="" width={56} height={56} />
          <h1 className="auth__wordmark">Tavu</h1>
          <h2 className="auth__title">{t('auth.title')}</h2>
          <p className="auth__sub">{t('auth.sub')}</p>
        </header>
        {adding !== null && (
          <p className="auth__notice" role="status">
            {t('auth.pendingAdd', { name: adding })}
          </p>
        )}
        {iosInstall && <p className="auth__notice">{t('auth.iosInstall')}</p>}
        <SignInTabs />
      </div>
      <footer className="auth__foot">
        <LangSelect />
        <nav className="links" aria-label={t('auth.linksLabel')}>
          <a href={downloadAddress} target="_blank" rel="noopener noreferrer">
            {t('auth.download')}
          </a>
          <a href={privacyPath}>{t('auth.privacy')}</a>
        </nav>
      </footer>
    </main>
  );
}
