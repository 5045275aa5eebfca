import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { isDesktopHost } from './lib/desktop';
import { BootScreen } from './screens/boot/BootScreen';
import { checkHostKey } from './screens/boot/hostKey';
import './styles/global.css';

const desktop = isDesktopHost();
document.documentElement.dataset.host = desktop ? 'desktop' : 'web';

// Started here, outside React, so the key is asked for once per page load.
const hostKey = desktop ? checkHostKey() : null;

const root = document.getElementById('root');
if (root === null) throw new Error('index.html has no #root element');
createRoot(root).render(
  <StrictMode>
    <BootScreen hostKey={hostKey} />
  </StrictMode>,
);
