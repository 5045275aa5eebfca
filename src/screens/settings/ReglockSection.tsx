import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { newReglockPinReady, reglockPinMaxLength, reglockStatus, switchReglock } from '../../lib/accountSecurity/reglock';
import { errorText } from '../../lib/api/errors';
import { apiFor } from '../../lib/session/apiFor';
import type { Session } from '../../lib/session/record';
import { StepUpCancelled } from '../../lib/session/stepUp';
import { SecretField } from './SecretField';
import { settingsTexts } from './settingsTexts';
import { StatusLine, type Status } from './StatusLine';
import { StepUpForm, useStepUpPrompt } from './StepUpForm';

/** The registration lock: a PIN asked at phone sign-in on a new device. Hidden until the service has said whether it is on. */
export function ReglockSection({ session }: { session: Session }) {
  const id = useId();
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [pin, setPin] = useState('');
  const [repeated, setRepeated] = useState('');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status | null>(null);
  const stepUp = useStepUpPrompt();
  const heading = useRef<HTMLHeadingElement>(null);
  const firstField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    reglockStatus(apiFor(session)).then(
      (answer) => {
        if (mounted.current) setEnabled(answer);
      },
      // A status that does not load leaves the section hidden.
      () => undefined,
    );
    return () => {
      mounted.current = false;
    };
  }, [session]);

  if (enabled === null) return null;

  const ready = !busy && (enabled ? pin !== '' : newReglockPinReady(pin, repeated));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    const turningOn = !enabled;
    setBusy(true);
    setStatus(null);
    let outcome: Status | null;
    let now = enabled;
    try {
      now = await switchReglock(apiFor(session), turningOn, pin, stepUp.ask);
      outcome = { text: turningOn ? settingsTexts.reglockEnabled : settingsTexts.reglockDisabled, error: false };
    } catch (error) {
      outcome = error instanceof StepUpCancelled ? null : { text: errorText(error, settingsTexts.reglockFailed), error: true };
    }
    if (!mounted.current) return;
    stepUp.close();
    setBusy(false);
    setStatus(outcome);
    if (outcome !== null && !outcome.error) {
      setEnabled(now);
      setPin('');
      setRepeated('');
      // The form that had focus is replaced by the other one.
      heading.current?.focus();
    } else {
      firstField.current?.focus();
    }
  };

  const describedBy = status?.error === true ? `${id}-status` : undefined;
  return (
    <section className="settings-section" aria-labelledby={`${id}-title`} data-section="reglock" data-reglock={enabled ? 'on' : 'off'}>
      <h3 ref={heading} id={`${id}-title`} className="settings-section__title" tabIndex={-1}>
        {settingsTexts.reglockTitle}
      </h3>
      <p className="settings-section__help">{settingsTexts.reglockHelp}</p>
      <form className="settings-form" onSubmit={(event) => void submit(event)} aria-busy={busy} noValidate>
        <SecretField
          key={enabled ? 'current' : 'new'}
          id={`${id}-pin`}
          name={enabled ? 'reglock_pin' : 'new_reglock_pin'}
          label={enabled ? settingsTexts.reglockCurrentPin : settingsTexts.reglockNewPin}
          autoComplete={enabled ? 'off' : 'new-password'}
          maxLength={reglockPinMaxLength}
          value={pin}
          readOnly={busy}
          describedBy={describedBy}
          inputRef={firstField}
          onChange={setPin}
        />
        {!enabled && (
          <SecretField
            id={`${id}-repeat`}
            name="repeat_reglock_pin"
            label={settingsTexts.reglockRepeatPin}
            autoComplete="new-password"
            maxLength={reglockPinMaxLength}
            value={repeated}
            readOnly={busy}
            onChange={setRepeated}
          />
        )}
        {stepUp.prompt === null && (
          <div className="settings-form__actions">
            <button type="submit" className={enabled ? 'button settings-button settings-button--danger' : 'button settings-button'} disabled={!ready}>
              {busy && <span className="spinner spinner--small" aria-hidden="true" />}
              {enabled ? settingsTexts.reglockDisable : settingsTexts.reglockEnable}
            </button>
          </div>
        )}
      </form>
      {stepUp.prompt !== null && (
        <StepUpForm prompt={stepUp.prompt} confirmLabel={enabled ? settingsTexts.confirmAndTurnOff : settingsTexts.confirmAndTurnOn} onAnswer={stepUp.answer} />
      )}
      <StatusLine id={`${id}-status`} status={status} />
    </section>
  );
}
