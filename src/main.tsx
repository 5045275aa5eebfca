import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installAccountSlots } from './lib/accounts/install';
import { migrateStorageKeys } from './lib/accounts/migration';
import { installCryptoForPage } from './lib/crypto/wiring/pageCrypto';
import { handlePushWorkerMessage, type PushWorkerMessage } from './lib/accounts/pushMessages';
import { isDesktopHost } from './lib/desktop';
import { pageLocale } from './lib/i18n/pageLocale';
import { localStore } from './lib/storage/local';
import { applyTheme, currentTheme } from './lib/theme/theme';
import { LocaleProvider } from './screens/common/LocaleContext';
import { Root } from './screens/root/Root';
import './styles/global.css';
import './screens/common/screens.css';

document.documentElement.dataset['host'] = isDesktopHost() ? 'desktop' : 'web';

// Before anything else reads storage: every key from here on is the tab's account slot's.
installAccountSlots({ window, reload: () => location.reload() });
migrateStorageKeys(localStore);
// One tab per slot owns the encryption state; the claim is made before sign-in can need keys.
installCryptoForPage();
applyTheme(currentTheme());

// Outside the desktop host the push worker reports notifications for the other accounts.
if (!isDesktopHost()) {
  navigator.serviceWorker?.addEventListener('message', (event: MessageEvent<PushWorkerMessage>) => {
    if (typeof event.data?.type === 'string') handlePushWorkerMessage(event.data);
  });
}

const locale = pageLocale();
void locale.start();

const root = document.getElementById('root');
if (root === null) throw new Error('index.html has no #root element');
createRoot(root).render(
  <StrictMode>
    <LocaleProvider store={locale}>
      <Root />
    </LocaleProvider>
  </StrictMode>,
);
