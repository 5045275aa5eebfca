import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { errorText } from '../../../lib/api/errors';
import { phoneFieldStart } from '../../../lib/phone/normalize';
import type { PhoneConfig } from '../../../lib/phone/phoneConfig';
import { phoneSignIn } from '../../../lib/phone/phoneService';
import type { Channel, SentCode } from '../../../lib/phone/phoneSignIn';
import { sessionTexts } from '../../../lib/session/store';
import { useLocale } from '../../common/LocaleContext';
import { FormField } from '../FormField';
import { useCooldown } from '../recovery/useCooldown';
import { phoneTexts } from './phoneTexts';
import { RecaptchaWidget } from './RecaptchaWidget';

const resendCooldownSeconds = 60;

type Busy = Channel | 'verify' | null;

function failureCode(error: unknown): string | undefined {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : undefined;
}

function retryAfterOf(error: unknown): number {
  const seconds = (error as { retryAfter?: unknown } | null)?.retryAfter;
  return typeof seconds === 'number' && seconds > 0 ? seconds : 0;
}

/** The number form, then the code form (with the registration-lock PIN when the account has one). */
export function PhoneForm({ config }: { config: PhoneConfig }) {
  const { t } = useLocale();
  const id = useId();
  const [typed, setTyped] = useState(phoneFieldStart);
  const [sent, setSent] = useState<SentCode | null>(null);
  const [code, setCode] = useState('');
  /** null while the PIN field is hidden. */
  const [pin, setPin] = useState<string | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState('');
  const [captchaToken, setCaptchaToken] = useState('');
  const [captchaRound, setCaptchaRound] = useState(0);
  const [cooldown, startCooldown] = useCooldown();
  const numberField = useRef<HTMLInputElement>(null);
  const codeField = useRef<HTMLInputElement>(null);
  const pinField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const codeStep = sent !== null;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (codeStep) codeField.current?.focus();
  }, [codeStep]);
  const askingPin = pin !== null;
  useEffect(() => {
    if (askingPin) pinField.current?.focus();
  }, [askingPin]);

  const canRequest = (channel: Channel) =>
    busy === null && cooldown === 0 && (config.siteKey === '' || captchaToken !== '') && (channel === 'sms' || config.voice);

  const request = async (channel: Channel) => {
    if (!canRequest(channel)) return;
    setBusy(channel);
    setError('');
    try {
      const answer = await phoneSignIn.requestCode(config, typed, channel, captchaToken);
      if (!mounted.current) return;
      setCode('');
      setPin(null);
      setSent(answer);
      startCooldown(resendCooldownSeconds);
    } catch (failure) {
      if (!mounted.current) return;
      setError(errorText(failure, t('phone.sendErr')));
      startCooldown(retryAfterOf(failure));
    }
    // A token is good for one request: every attempt gets a fresh check.
    setCaptchaToken('');
    setCaptchaRound((round) => round + 1);
    setBusy(null);
  };

  const verify = async (event: FormEvent) => {
    event.preventDefault();
    if (busy !== null || sent === null) return;
    setBusy('verify');
    setError('');
    try {
      await phoneSignIn.verify({ phone: sent.phone, code, sessionInfo: sent.sessionInfo, pin: pin ?? undefined });
      // Signed in: the session store publishes the session and the screen changes.
    } catch (failure) {
      if (!mounted.current) return;
      const reason = failureCode(failure);
      if (reason === 'reglock' || reason === 'reglock_wrong') setPin((held) => held ?? '');
      // The PIN request explains itself through the field's hint.
      setError(reason === 'reglock' ? '' : errorText(failure, sessionTexts.phoneFailed));
      setBusy(null);
    }
  };

  const backToNumber = () => {
    setSent(null);
    setCode('');
    setPin(null);
    setError('');
    requestAnimationFrame(() => numberField.current?.focus());
  };

  const errorId = `${id}-error`;
  const errorLine = error !== '' && (
    <p id={errorId} className="auth-form__error" role="alert">
      {error}
    </p>
  );

  if (sent !== null) {
    return (
      <form className="auth-form phone-form" onSubmit={(event) => void verify(event)} aria-busy={busy === 'verify'} aria-describedby={error ? errorId : undefined}>
        <p className="auth-form__notice phone-form__sent" role="status">
          {t('phone.sentTo', { phone: sent.phone })}
        </p>
        {sent.devCode !== undefined && (
          <p className="phone-form__dev">
            {t('phone.dev')} <strong>{sent.devCode}</strong>
          </p>
        )}
        <FormField id={`${id}-code`} label={t('phone.code')}>
          <input
            ref={codeField}
            id={`${id}-code`}
            name="code"
            autoComplete="one-time-code"
            inputMode="numeric"
            required
            maxLength={12}
            value={code}
            onChange={(event) => setCode(event.target.value)}
          />
        </FormField>
        {pin !== null && (
          <FormField id={`${id}-pin`} label={phoneTexts.pinLabel} hint={phoneTexts.pinHint}>
            <input
              ref={pinField}
              id={`${id}-pin`}
              name="reglock_pin"
              type="password"
              autoComplete="off"
              required
              maxLength={64}
              value={pin}
              onChange={(event) => setPin(event.target.value)}
            />
          </FormField>
        )}
        {errorLine}
        <button type="submit" className="button auth-form__submit" disabled={busy !== null}>
          {busy === 'verify' && <span className="spinner spinner--small" aria-hidden="true" />}
          {t(busy === 'verify' ? 'phone.checking' : 'phone.verify')}
        </button>
        <div className="phone-form__links">
          <button type="button" className="link-button" onClick={backToNumber} disabled={busy !== null}>
            {t('phone.change')}
          </button>
          {config.voice && (
            <button type="button" className="link-button" onClick={backToNumber} disabled={busy !== null}>
              {t('phone.resend')}
            </button>
          )}
        </div>
      </form>
    );
  }

  const waiting = cooldown > 0 ? t('phone.retryWait', { seconds: String(cooldown) }) : null;
  const requestLabel = (channel: Channel, idle: 'phone.send' | 'phone.call') => (
    <>
      {busy === channel && <span className="spinner spinner--small" aria-hidden="true" />}
      {waiting ?? t(busy === channel ? 'phone.sending' : idle)}
    </>
  );
  return (
    <form
      className="auth-form phone-form"
      onSubmit={(event) => {
        event.preventDefault();
        void request('sms');
      }}
      aria-busy={busy !== null}
      aria-describedby={error ? errorId : undefined}
    >
      <FormField id={`${id}-phone`} label={t('phone.number')} hint={t('phone.numberHint')}>
        <input
          ref={numberField}
          id={`${id}-phone`}
          name="phone"
          type="tel"
          autoComplete="tel"
          inputMode="tel"
          required
          maxLength={32}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
        />
      </FormField>
      {config.siteKey !== '' && <RecaptchaWidget key={captchaRound} siteKey={config.siteKey} onToken={setCaptchaToken} />}
      {errorLine}
      <button type="submit" className="button auth-form__submit" disabled={!canRequest('sms')}>
        {requestLabel('sms', 'phone.send')}
      </button>
      {config.voice && (
        <button type="button" className="button button--quiet phone-form__call" disabled={!canRequest('call')} onClick={() => void request('call')}>
          {requestLabel('call', 'phone.call')}
        </button>
      )}
    </form>
  );
}
