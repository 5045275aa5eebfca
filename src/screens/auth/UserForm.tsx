import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { errorText } from '../../lib/api/errors';
import { sessionStore, sessionTexts } from '../../lib/session/store';
import { useLocale } from '../common/LocaleContext';
import { DisplayNameField, PasswordField, UsernameField } from './AccountFields';
import { authTexts } from './authTexts';
import type { CodeNoticeTexts } from './emailCode';
import { EmailCodeFields } from './EmailCodeFields';
import { FormField } from './FormField';
import { PasskeyLogin } from './passkey/PasskeyLogin';
import { PasswordRecovery } from './recovery/PasswordRecovery';
import { SignInHelp } from './recovery/SignInHelp';

type Mode = 'login' | 'register' | 'recovery';

interface Fields {
  username: string;
  password: string;
  displayName: string;
  email: string;
  emailCode: string;
  totp: string;
}

const emptyFields: Fields = { username: '', password: '', displayName: '', email: '', emailCode: '', totp: '' };

/** Service codes that ask for the account's second factor. */
const totpCodes = new Set(['totp_required', 'totp_invalid']);
const totpLength = 6;

const codeNotices: CodeNoticeTexts = { sent: (devCode) => authTexts.codeSent + devCode, mailed: authTexts.codeMailed, failed: authTexts.codeFailed };

export interface UserFormProps {
  /** Switches the sign-in screen to another tab (the help section offers phone and QR). */
  onShowTab: (tab: 'phone' | 'qr') => void;
}

/** Username-or-e-mail sign-in with password, registration confirmed by an e-mail code, and the ways back in. */
export function UserForm({ onShowTab }: UserFormProps) {
  const { t } = useLocale();
  const id = useId();
  const [mode, setMode] = useState<Mode>('login');
  const [fields, setFields] = useState<Fields>(emptyFields);
  const [askTotp, setAskTotp] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const first = useRef<HTMLInputElement>(null);
  const totpField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => first.current?.focus(), [mode]);
  useEffect(() => {
    if (askTotp) totpField.current?.focus();
  }, [askTotp]);

  const set = (name: keyof Fields) => (value: string) => setFields((held) => ({ ...held, [name]: value }));
  const switchMode = (next: Mode) => {
    setMode(next);
    setError('');
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      if (mode === 'login') await sessionStore.login(fields.username.trim(), fields.password, askTotp ? fields.totp : undefined);
      else {
        const shown = fields.displayName.trim() || fields.username.trim();
        await sessionStore.register(fields.username.trim(), fields.password, shown, fields.email.trim(), fields.emailCode.trim());
      }
    } catch (failure) {
      if (!mounted.current) return;
      const code = (failure as { code?: unknown } | null)?.code;
      if (mode === 'login' && typeof code === 'string' && totpCodes.has(code)) {
        setAskTotp(true);
        totpField.current?.focus();
      }
      setError(errorText(failure, mode === 'login' ? sessionTexts.loginFailed : sessionTexts.registerFailed));
      setBusy(false);
    }
  };

  if (mode === 'recovery') return <PasswordRecovery onClose={() => switchMode('login')} />;

  const login = mode === 'login';
  const errorId = `${id}-error`;
  return (
    <div className="auth-user">
      <form className="auth-form" onSubmit={(event) => void submit(event)} aria-busy={busy} aria-describedby={error ? errorId : undefined}>
        <UsernameField
          formId={id}
          inputRef={first}
          label={t(login ? 'user.usernameOrEmail' : 'user.username')}
          maxLength={254}
          value={fields.username}
          onChange={set('username')}
        />
        {!login && (
          <>
            <DisplayNameField formId={id} value={fields.displayName} onChange={set('displayName')} />
            <EmailCodeFields
              formId={id}
              email={fields.email}
              code={fields.emailCode}
              onEmail={set('email')}
              onCode={set('emailCode')}
              sendLabel={t('user.sendCode')}
              notices={codeNotices}
            />
          </>
        )}
        <PasswordField formId={id} isNew={!login} value={fields.password} onChange={set('password')} />
        {login && askTotp && (
          <FormField id={`${id}-totp`} label={authTexts.totpLabel}>
            <input
              ref={totpField}
              id={`${id}-totp`}
              name="totp"
              autoComplete="one-time-code"
              inputMode="numeric"
              placeholder={authTexts.totpPlaceholder}
              maxLength={totpLength}
              value={fields.totp}
              onChange={(event) => set('totp')(event.target.value.replace(/\D/g, '').slice(0, totpLength))}
            />
          </FormField>
        )}
        {login && (
          <p className="auth-form__forgot">
            <button type="button" className="link-button" onClick={() => switchMode('recovery')} disabled={busy}>
              {t('recovery.title')}
            </button>
          </p>
        )}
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
      {login && <PasskeyLogin disabled={busy} />}
      {login && <SignInHelp onShowTab={onShowTab} />}
    </div>
  );
}
