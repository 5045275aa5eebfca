import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { ApiError, errorText } from '../../../lib/api/errors';
import { RecoveryTimeoutError, resetPassword, sendRecoveryCode, type ResetOutcome } from '../../../lib/recovery/requests';
import { codeFieldMaxLength, cooldownFor, emailMaxLength, normaliseEmail, resetProblem, sendCooldownSeconds } from '../../../lib/recovery/rules';
import { useLocale } from '../../common/LocaleContext';
import { FormField } from '../FormField';
import { PasskeysLeft } from './PasskeysLeft';
import { useCooldown } from './useCooldown';
import './recovery.css';

type Step = 'send' | 'reset' | 'done';
type Line = { kind: 'notice' | 'error'; text: string } | null;

/** Password recovery: the service mails a code, and the code sets a new password. */
export function PasswordRecovery({ onClose }: { onClose: () => void }) {
  const { t } = useLocale();
  const id = useId();
  const [step, setStep] = useState<Step>('send');
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);
  const [left, setLeft] = useState<ResetOutcome | null>(null);
  const [sendWait, startSendWait] = useCooldown();
  const [resetWait, startResetWait] = useCooldown();
  const first = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => first.current?.focus(), [step]);

  const failure = (error: unknown, uncertainKey: string, startWait: (seconds: number) => void): Line => {
    if (error instanceof RecoveryTimeoutError) return { kind: 'error', text: t(uncertainKey) };
    if (error instanceof ApiError) {
      startWait(cooldownFor(error.retryAfter));
      return { kind: 'error', text: errorText(error, t('recovery.failed')) };
    }
    return { kind: 'error', text: t('recovery.failed') };
  };

  const send = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || sendWait > 0) return;
    setBusy(true);
    setLine(null);
    try {
      await sendRecoveryCode(email);
      if (!mounted.current) return;
      setEmail(normaliseEmail(email));
      setStep('reset');
      setLine({ kind: 'notice', text: t('recovery.sent') });
      startSendWait(sendCooldownSeconds);
    } catch (error) {
      if (mounted.current) setLine(failure(error, 'recovery.sendUncertain', startSendWait));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const reset = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || resetWait > 0) return;
    const problem = resetProblem(code, password, confirmation);
    if (problem !== null) {
      setLine({ kind: 'error', text: t(`recovery.${problem}`) });
      return;
    }
    setBusy(true);
    setLine(null);
    try {
      const outcome = await resetPassword(email, code, password);
      if (!mounted.current) return;
      setLeft(outcome);
      setPassword('');
      setConfirmation('');
      setStep('done');
      setLine({ kind: 'notice', text: t('recovery.done') });
    } catch (error) {
      if (mounted.current) setLine(failure(error, 'recovery.uncertain', startResetWait));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const restart = () => {
    setStep('send');
    setCode('');
    setPassword('');
    setConfirmation('');
    setLine(null);
  };

  const lineId = `${id}-line`;
  const lineView = line !== null && (
    <p id={lineId} className={line.kind === 'error' ? 'auth-form__error' : 'auth-form__notice'} role={line.kind === 'error' ? 'alert' : 'status'}>
      {line.text}
    </p>
  );
  const back = (
    <button type="button" className="link-button" onClick={onClose}>
      {t('recovery.back')}
    </button>
  );

  return (
    <section className="recovery" aria-labelledby={`${id}-title`} data-recovery-step={step}>
      <h3 id={`${id}-title`} className="recovery__title">
        {t('recovery.title')}
      </h3>
      {step === 'send' && (
        <form className="auth-form" onSubmit={(event) => void send(event)} aria-busy={busy}>
          <p className="recovery__intro">{t('recovery.intro')}</p>
          <FormField id={`${id}-email`} label={t('user.email')}>
            <input
              ref={first}
              id={`${id}-email`}
              name="recovery_email"
              type="email"
              autoComplete="email"
              required
              maxLength={emailMaxLength}
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
          </FormField>
          {lineView}
          <button type="submit" className="button auth-form__submit" disabled={busy || sendWait > 0}>
            {busy && <span className="spinner spinner--small" aria-hidden="true" />}
            {sendWait > 0 ? t('recovery.wait', { seconds: sendWait }) : t(busy ? 'recovery.sending' : 'recovery.send')}
          </button>
          <p className="auth-form__switch">{back}</p>
        </form>
      )}
      {step === 'reset' && (
        <form className="auth-form" onSubmit={(event) => void reset(event)} aria-busy={busy} noValidate>
          <p className="recovery__intro">
            <strong>{email}</strong>
          </p>
          {lineView}
          <FormField id={`${id}-code`} label={t('recovery.code')}>
            <input
              ref={first}
              id={`${id}-code`}
              name="recovery_code"
              autoComplete="one-time-code"
              autoCapitalize="none"
              spellCheck={false}
              maxLength={codeFieldMaxLength}
              value={code}
              onChange={(event) => setCode(event.target.value)}
            />
          </FormField>
          <FormField id={`${id}-password`} label={t('recovery.password')} hint={t('user.passwordHint')}>
            <input
              id={`${id}-password`}
              name="new_password"
              type="password"
              autoComplete="new-password"
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </FormField>
          <FormField id={`${id}-confirm`} label={t('recovery.confirm')}>
            <input
              id={`${id}-confirm`}
              name="confirm_password"
              type="password"
              autoComplete="new-password"
              value={confirmation}
              onChange={(event) => setConfirmation(event.target.value)}
            />
          </FormField>
          <button type="submit" className="button auth-form__submit" disabled={busy || resetWait > 0}>
            {busy && <span className="spinner spinner--small" aria-hidden="true" />}
            {resetWait > 0 ? t('recovery.wait', { seconds: resetWait }) : t(busy ? 'recovery.resetting' : 'recovery.reset')}
          </button>
          <div className="recovery__links">
            <button type="button" className="link-button" onClick={restart} disabled={busy}>
              {t('recovery.restart')}
            </button>
            {back}
          </div>
        </form>
      )}
      {step === 'done' && (
        <div className="auth-form">
          {lineView}
          {left !== null && left.removalToken !== null && left.passkeys.length > 0 && (
            <PasskeysLeft passkeys={left.passkeys} removalToken={left.removalToken} />
          )}
          <button ref={(node) => node?.focus()} type="button" className="button auth-form__submit" onClick={onClose}>
            {t('recovery.back')}
          </button>
        </div>
      )}
    </section>
  );
}
