import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { errorText } from '../../lib/api/errors';
import { apiFor } from '../../lib/session/apiFor';
import { parseUser } from '../../lib/session/record';
import { sessionStore, sessionTexts } from '../../lib/session/store';
import { DisplayNameField, PasswordField, UsernameField } from '../auth/AccountFields';
import { EmailCodeFields } from '../auth/EmailCodeFields';
import { useLocale } from '../common/LocaleContext';
import { useSession } from '../common/useSession';
import { formatDeadline, setupPrefill, type SetupFields } from './prefill';
import '../auth/auth.css';
import './setup.css';

/** Fixed texts of account completion. */
const setupTexts = {
  mailFailed: 'E-posta gönderilemedi',
  saveFailed: 'Kaydedilemedi',
} as const;

// "Later" lasts until the page is loaded again.
let postponed = false;

interface Fields extends SetupFields {
  password: string;
  emailCode: string;
}

/** Shown over the main screen while the account has no username and password yet. */
export default function SetupAccount() {
  const { session } = useSession();
  const [hidden, setHidden] = useState(postponed);
  if (session === null || hidden) return null;
  const expired = session.user.credentials_expired === true;
  return (
    <SetupForm
      key={session.user.id}
      initial={setupPrefill(session.user)}
      expired={expired}
      until={session.user.credentials_until}
      onLater={
        expired
          ? null
          : () => {
              postponed = true;
              setHidden(true);
            }
      }
    />
  );
}

function SetupForm({ initial, expired, until, onLater }: { initial: SetupFields; expired: boolean; until: unknown; onLater: (() => void) | null }) {
  const { t, lang } = useLocale();
  const id = useId();
  const [fields, setFields] = useState<Fields>({ ...initial, password: '', emailCode: '' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const first = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    first.current?.focus();
    return () => {
      mounted.current = false;
    };
  }, []);

  const set = (name: keyof Fields) => (value: string) => setFields((held) => ({ ...held, [name]: value }));
  const deadline = formatDeadline(until, lang);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const session = sessionStore.getState().session;
    if (busy || session === null) return;
    setBusy(true);
    setError('');
    try {
      const answer = await apiFor(session).setCredentials({
        display_name: fields.displayName.trim(),
        username: fields.username.trim(),
        password: fields.password,
        email: fields.email.trim(),
        email_code: fields.emailCode.trim(),
      });
      const user = parseUser((answer as { user?: unknown } | null)?.user);
      if (user === null) throw new Error(sessionTexts.badAnswer);
      sessionStore.updateUser(user);
    } catch (failure) {
      if (!mounted.current) return;
      setError(errorText(failure, setupTexts.saveFailed));
      setBusy(false);
    }
  };

  const errorId = `${id}-error`;
  return (
    <div className="overlay setup" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`} data-screen="setup" data-expired={expired}>
      <form className="setup__panel auth-form" onSubmit={(event) => void save(event)} aria-busy={busy} aria-describedby={error ? errorId : undefined}>
        <header className="setup__head">
          <h2 id={`${id}-title`} className="setup__title">
            {t(expired ? 'setup.titleExpired' : 'setup.title')}
          </h2>
          <p className="setup__hint">{t(expired ? 'setup.hintExpired' : 'setup.hint')}</p>
          {!expired && <p className="setup__seal">{t('setup.seal')}</p>}
          {deadline !== null && <p className="setup__until">{t('setup.until', { date: deadline })}</p>}
        </header>
        <DisplayNameField formId={id} inputRef={first} value={fields.displayName} onChange={set('displayName')} />
        <UsernameField formId={id} label={t('user.username')} maxLength={32} value={fields.username} onChange={set('username')} />
        <PasswordField formId={id} isNew value={fields.password} onChange={set('password')} />
        <EmailCodeFields
          formId={id}
          email={fields.email}
          code={fields.emailCode}
          onEmail={set('email')}
          onCode={set('emailCode')}
          sendLabel={t(expired ? 'setup.resendCode' : 'setup.sendCode')}
          notices={{ sent: (devCode) => `${t('phone.dev')} ${devCode}`, mailed: t('setup.mailHint'), failed: setupTexts.mailFailed }}
        />
        {error !== '' && (
          <p id={errorId} className="auth-form__error" role="alert">
            {error}
          </p>
        )}
        <div className="setup__actions">
          {onLater !== null && (
            <button type="button" className="button button--quiet" onClick={onLater} disabled={busy}>
              {t('setup.later')}
            </button>
          )}
          <button type="submit" className="button auth-form__submit" disabled={busy}>
            {busy && <span className="spinner spinner--small" aria-hidden="true" />}
            {t(busy ? 'setup.saving' : 'setup.save')}
          </button>
        </div>
      </form>
    </div>
  );
}
