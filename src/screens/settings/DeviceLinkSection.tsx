import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { approveLink } from '../../lib/qr/approve';
import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import { QrScanner } from '../common/QrScanner';
import { PinInput } from './PinInput';
import { settingsTexts } from './settingsTexts';
import { StatusLine, type Status } from './StatusLine';
import { StepUpForm, useStepUpPrompt } from './StepUpForm';

/** The approving side of device linking: scan or paste a link code, confirm with the app-lock PIN and, if asked, the password. */
export function DeviceLinkSection({ session, lockOn }: { session: Session; lockOn: boolean }) {
  const { t } = useLocale();
  const id = useId();
  const [code, setCode] = useState('');
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [status, setStatus] = useState<Status | null>(null);
  const stepUp = useStepUpPrompt();
  const codeField = useRef<HTMLInputElement>(null);
  const pinField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  // Closing the panel mid-way cancels a pending password prompt; the outcome is then dropped.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const approve = async (text: string) => {
    if (busy || text.trim() === '' || (lockOn && pin.length < 4)) return;
    setBusy(true);
    setStatus(null);
    const outcome = await approveLink(session, { text, pin, askPassword: stepUp.ask });
    if (!mounted.current) return;
    setBusy(false);
    stepUp.close();
    setPin('');
    switch (outcome.kind) {
      case 'linked':
        setCode('');
        setStatus({ text: outcome.message, error: false });
        codeField.current?.focus();
        return;
      case 'refused':
        setStatus({ text: outcome.message, error: true });
        (outcome.field === 'pin' ? pinField : codeField).current?.focus();
        return;
      case 'failed':
        setStatus({ text: outcome.message, error: true });
        codeField.current?.focus();
        return;
      case 'cancelled':
        codeField.current?.focus();
        return;
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void approve(code);
  };

  // A scanned code goes on at once unless the PIN is still to be typed.
  const scanned = (text: string) => {
    setScanning(false);
    setCode(text);
    if (lockOn && pin.length < 4) pinField.current?.focus();
    else void approve(text);
  };

  const closeScanner = () => {
    setScanning(false);
    codeField.current?.focus();
  };

  const ready = !busy && code.trim() !== '' && (!lockOn || pin.length >= 4);
  return (
    <section className="settings-section" aria-labelledby={`${id}-title`} data-section="link">
      <h3 id={`${id}-title`} className="settings-section__title">
        {t('settings.link')}
      </h3>
      <p className="settings-section__help">{t('settings.linkHelp')}</p>
      <form className="settings-form" onSubmit={submit} aria-busy={busy}>
        <div className="settings-field">
          <label htmlFor={`${id}-code`}>{t('settings.linkCode')}</label>
          <input
            ref={codeField}
            id={`${id}-code`}
            className="settings-field__input"
            name="link"
            type="text"
            autoComplete="off"
            autoCapitalize="off"
            spellCheck={false}
            placeholder={settingsTexts.linkPlaceholder}
            value={code}
            readOnly={busy}
            aria-describedby={status !== null ? `${id}-status` : undefined}
            onChange={(event) => setCode(event.target.value)}
          />
        </div>
        {scanning ? (
          <QrScanner onResult={scanned} onClose={closeScanner} />
        ) : (
          <button type="button" className="button settings-button settings-button--quiet" data-action="scan-link" disabled={busy} onClick={() => setScanning(true)}>
            {t('settings.linkScan')}
          </button>
        )}
        {lockOn && <PinInput id={`${id}-pin`} label={t('lock.pin')} value={pin} onChange={setPin} inputRef={pinField} />}
        {stepUp.prompt === null && (
          <div className="settings-form__actions">
            <button type="submit" className="button settings-button" disabled={!ready}>
              {busy ? t('settings.linking') : t('settings.linkApprove')}
            </button>
          </div>
        )}
      </form>
      {stepUp.prompt !== null && <StepUpForm prompt={stepUp.prompt} confirmLabel={settingsTexts.confirmAndLink} onAnswer={stepUp.answer} />}
      <StatusLine id={`${id}-status`} status={status} />
    </section>
  );
}
