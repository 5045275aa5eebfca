import { Suspense, use, useState } from 'react';
import { notifyDesktop } from '../../lib/desktop';
import type { HostKeyState } from './hostKey';
import { bootTexts } from './texts';
import './BootScreen.css';

interface BootScreenProps {
  /** The one vault-key check of this page load inside the desktop host; null in a browser. */
  hostKey: Promise<HostKeyState> | null;
}

export function BootScreen({ hostKey }: BootScreenProps) {
  return (
    <main className="boot">
      <section className="boot__center">
        <img className="boot__mark" src={bootTexts.logoPath} alt="" width={96} height={96} />
        <h1 className="boot__name">{bootTexts.productName}</h1>
        <p className="boot__tagline">{bootTexts.tagline}</p>
        {hostKey === null ? (
          <HostLine state="web" text={bootTexts.hostWeb} />
        ) : (
          <>
            <Suspense fallback={<HostLine state="waiting" text={bootTexts.hostDesktopWaiting} />}>
              <DesktopKeyLine hostKey={hostKey} />
            </Suspense>
            <NotifyTest />
          </>
        )}
      </section>
      <footer className="boot__footer">
        <a href={bootTexts.siteAddress} target="_blank" rel="noopener noreferrer">
          {bootTexts.siteLabel}
        </a>
        <span aria-hidden="true">·</span>
        <a href={bootTexts.privacyPath}>{bootTexts.privacyLabel}</a>
      </footer>
    </main>
  );
}

function DesktopKeyLine({ hostKey }: { hostKey: Promise<HostKeyState> }) {
  const state = use(hostKey);
  return (
    <HostLine state={state} text={state === 'ready' ? bootTexts.hostDesktopKeyReady : bootTexts.hostDesktopKeyMissing} />
  );
}

function HostLine({ state, text }: { state: HostKeyState | 'web' | 'waiting'; text: string }) {
  return (
    <p className="boot__host" data-state={state} role="status">
      <span className="boot__dot" aria-hidden="true" />
      {text}
    </p>
  );
}

type NotifyOutcome = 'idle' | 'sending' | 'sent' | 'failed';

function NotifyTest() {
  const [outcome, setOutcome] = useState<NotifyOutcome>('idle');

  async function send() {
    setOutcome('sending');
    const shown = await notifyDesktop(bootTexts.notifyTitle, bootTexts.notifyBody);
    setOutcome(shown ? 'sent' : 'failed');
  }

  return (
    <div className="boot__actions">
      <button type="button" className="boot__button" disabled={outcome === 'sending'} onClick={() => void send()}>
        {bootTexts.notifyButton}
      </button>
      <p className="boot__feedback" aria-live="polite">
        {outcome === 'sent' ? bootTexts.notifySent : outcome === 'failed' ? bootTexts.notifyFailed : ''}
      </p>
    </div>
  );
}
