import { useEffect, useState } from 'react';
import { passkeyErrorText } from '../../../lib/passkeys/errors';
import { passkeySignIn, passkeysAvailable } from '../../../lib/passkeys/login';
import { sessionStore } from '../../../lib/session/store';
import { authTexts } from '../authTexts';
import './passkey.css';

/** "Passkey ile gir": shown only in a browser that offers passkeys, when the service has them on. */
export function PasskeyLogin({ disabled }: { disabled: boolean }) {
  const [available, setAvailable] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    let current = true;
    void passkeysAvailable().then((offered) => {
      if (current) setAvailable(offered);
    });
    return () => {
      current = false;
    };
  }, []);

  if (!available) return null;

  const signIn = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      await sessionStore.applySession(await passkeySignIn());
    } catch (failure) {
      setError(passkeyErrorText(failure));
      setBusy(false);
    }
  };

  return (
    <div className="passkey-login">
      <button type="button" className="button button--quiet passkey-login__button" onClick={() => void signIn()} disabled={disabled || busy} aria-busy={busy}>
        {busy ? <span className="spinner spinner--small" aria-hidden="true" /> : <KeyIcon />}
        {authTexts.passkeySignIn}
      </button>
      {error !== '' && (
        <p className="auth-form__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function KeyIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      <circle cx="8" cy="12" r="4" fill="none" stroke="currentColor" strokeWidth="2" />
      <path d="M12 12h9M18 12v3M21 12v2" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}
