import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { errorText } from '../../lib/api/errors';
import { sessionStore, sessionTexts } from '../../lib/session/store';
import { useLocale } from '../common/LocaleContext';
import { sendEmailCode, type CodeNotice } from './emailCode';

type Mode = 'login' | 'register';

interface Fields {
  username: string;
  password: string;
  displayName: string;
  email: string;
  emailCode: string;
}

const emptyFields: Fields = { username: '', password: '', displayName: '', email: '', emailCode: '' };

/** Username-or-e-mail sign-in with password, and registration confirmed by an e-mail code. */
export function UserForm() {
  const { t } = useLocale();
  const id = useId();
  const [mode, setMode] = useState<Mode>('login');
  const [fields, setFields] = useState<Fields>(emptyFields);
  const [busy, setBusy] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState<CodeNotice | null>(null);
  const first = useRef<HTMLInputElement>(null);
  const codeField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => first.current?.focus(), [mode]);

  const set = (name: keyof Fields) => (value: string) => setFields((held) => ({ ...held, [name]: value }));
  const switchMode = (next: Mode) => {
    setMode(next);
    setError('');
    setNotice(null);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      if (mode === 'login') await sessionStore.login(fields.username.trim(), fields.password);
      else {
        const shown = fields.displayName.trim() || fields.username.trim();
        await sessionStore.register(fields.username.trim(), fields.password, shown, fields.email.trim(), fields.emailCode.trim());
      }
    } catch (failure) {
      if (!mounted.current) return;
      setError(errorText(failure, mode === 'login' ? sessionTexts.loginFailed : sessionTexts.registerFailed));
      setBusy(false);
    }
  };

  const askCode = async () => {
    if (sending) return;
    setSending(true);
    setNotice(null);
    const answer = await sendEmailCode(fields.email);
    if (!mounted.current) return;
    setNotice(answer);
    setSending(false);
    if (answer.ok) codeField.current?.focus();
  };

  const login = mode === 'login';
  const errorId = `${id}-error`;
  return (
    <form className="auth-form" onSubmit={(event) => void submit(event)} aria-busy={busy} aria-describedby={error ? errorId : undefined}>
      <Field id={`${id}-username`} label={t(login ? 'user.usernameOrEmail' : 'user.username')}>
        <input
          ref={first}
          id={`${id}-username`}
          name="username"
          autoComplete="username"
          autoCapitalize="none"
          spellCheck={false}
          required
          maxLength={254}
          value={fields.username}
          onChange={(event) => set('username')(event.target.value.toLowerCase())}
        />
      </Field>
      {!login && (
        <>
          <Field id={`${id}-display`} label={t('user.displayName')} hint={t('user.displayNameHint')}>
            <input
              id={`${id}-display`}
              name="display_name"
              autoComplete="nickname"
              maxLength={64}
              value={fields.displayName}
              onChange={(event) => set('displayName')(event.target.value)}
            />
          </Field>
          <Field id={`${id}-email`} label={t('user.email')}>
            <div className="auth-form__row">
              <input
                id={`${id}-email`}
                name="email"
                type="email"
                autoComplete="email"
                required
                maxLength={254}
                value={fields.email}
                onChange={(event) => set('email')(event.target.value)}
              />
              <button type="button" className="button button--quiet" disabled={sending || fields.email.trim() === ''} onClick={() => void askCode()}>
                {t(sending ? 'user.sendingCode' : 'user.sendCode')}
              </button>
            </div>
          </Field>
          {notice !== null && (
            <p className={notice.ok ? 'auth-form__notice' : 'auth-form__error'} role={notice.ok ? 'status' : 'alert'}>
              {notice.text}
            </p>
          )}
          <Field id={`${id}-code`} label={t('user.emailCode')}>
            <input
              ref={codeField}
              id={`${id}-code`}
              name="email_code"
              autoComplete="one-time-code"
              inputMode="numeric"
              required
              maxLength={12}
              value={fields.emailCode}
              onChange={(event) => set('emailCode')(event.target.value)}
            />
          </Field>
        </>
      )}
      <Field id={`${id}-password`} label={t('user.password')} hint={login ? undefined : t('user.passwordHint')}>
        <input
          id={`${id}-password`}
          name="password"
          type="password"
          autoComplete={login ? 'current-password' : 'new-password'}
          required
          maxLength={72}
          value={fields.password}
          onChange={(event) => set('password')(event.target.value)}
        />
      </Field>
      {error !== '' && (
        <p id={errorId} className="auth-form__error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="button auth-form__submit" disabled={busy}>
        {busy && <span className="spinner spinner--small" aria-hidden="true" />}
        {t(login ? (busy ? 'user.signingIn' : 'user.signIn') : busy ? 'user.registering' : 'user.register')}
      </button>
      <p className="auth-form__switch">
        {t(login ? 'user.noAccount' : 'user.haveAccount')}{' '}
        <button type="button" className="link-button" onClick={() => switchMode(login ? 'register' : 'login')} disabled={busy}>
          {t(login ? 'user.toRegister' : 'user.toLogin')}
        </button>
      </p>
    </form>
  );
}

function Field({ id, label, hint, children }: { id: string; label: string; hint?: string | undefined; children: ReactNode }) {
  return (
    <div className="auth-form__field">
      <label htmlFor={id}>{label}</label>
      {children}
      {hint !== undefined && <small className="auth-form__hint">{hint}</small>}
    </div>
  );
}
