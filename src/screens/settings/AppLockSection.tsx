import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { hideLockedChats, lockTimeout, setHideLockedChats, setLockTimeout, setPin } from '../../lib/applock/lock';
import { errorText } from '../../lib/api/errors';
import { useLocale } from '../common/LocaleContext';
import { ChangePinForm, DisableLockForm } from './LockPinForms';
import { PinInput } from './PinInput';
import { ChoiceGroup, SwitchRow } from './SettingsControls';
import { lockTimeoutChoices, settingsTexts } from './settingsTexts';
import { StatusLine, type Status } from './StatusLine';

type Mode = 'idle' | 'change' | 'disable';

/** The app-lock section: turning the PIN lock on and off, its timeout and the locked-chat folder. */
export function AppLockSection({ enabled, onEnabledChange }: { enabled: boolean; onEnabledChange: (enabled: boolean) => void }) {
  const { t } = useLocale();
  const id = useId();
  const [status, setStatus] = useState<Status | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);

  // After the lock is switched the form that had focus is gone: keep focus inside the section.
  const switched = (on: boolean, text: string) => {
    onEnabledChange(on);
    setStatus({ text, error: false });
    heading.current?.focus();
  };

  return (
    <section className="settings-section" aria-labelledby={`${id}-title`} data-section="lock" data-lock={enabled ? 'on' : 'off'}>
      <h3 ref={heading} id={`${id}-title`} className="settings-section__title" tabIndex={-1}>
        {t('lock.title')}
      </h3>
      <p className="settings-section__help">{t('lock.help')}</p>
      {enabled ? (
        <LockOn onStatus={setStatus} onDisabled={() => switched(false, t('lock.off'))} />
      ) : (
        <EnableLockForm onStatus={setStatus} onEnabled={() => switched(true, t('lock.on'))} />
      )}
      <StatusLine id={`${id}-status`} status={status} />
    </section>
  );
}

function EnableLockForm({ onEnabled, onStatus }: { onEnabled: () => void; onStatus: (status: Status | null) => void }) {
  const { t } = useLocale();
  const id = useId();
  const [pin, setPinEntry] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const ready = pin.length >= 4 && pin === confirm && !busy;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    setBusy(true);
    onStatus(null);
    try {
      await setPin(pin);
      onEnabled();
    } catch (error) {
      setBusy(false);
      onStatus({ text: errorText(error, t('lock.wrong')), error: true });
    }
  };

  return (
    <form className="settings-form" onSubmit={(event) => void submit(event)} aria-busy={busy}>
      <div className="settings-form__pair">
        <PinInput id={`${id}-pin`} label={t('lock.pin')} value={pin} onChange={setPinEntry} />
        <PinInput id={`${id}-confirm`} name="confirm" label={t('lock.confirm')} value={confirm} onChange={setConfirm} />
      </div>
      <div className="settings-form__actions">
        <button type="submit" className="button settings-button" disabled={!ready}>
          {t('lock.enable')}
        </button>
      </div>
    </form>
  );
}

function LockOn({ onDisabled, onStatus }: { onDisabled: () => void; onStatus: (status: Status | null) => void }) {
  const { t } = useLocale();
  const [mode, setMode] = useState<Mode>('idle');
  const [timeout, setTimeoutChoice] = useState(lockTimeout);
  const [hide, setHide] = useState(hideLockedChats);
  const opener = useRef<Mode>('idle');
  const changeButton = useRef<HTMLButtonElement>(null);
  const disableButton = useRef<HTMLButtonElement>(null);

  // A closed form hands focus back to the button that opened it.
  useEffect(() => {
    if (mode !== 'idle' || opener.current === 'idle') return;
    (opener.current === 'change' ? changeButton : disableButton).current?.focus();
    opener.current = 'idle';
  }, [mode]);

  const open = (next: Mode) => {
    opener.current = next;
    onStatus(null);
    setMode(next);
  };

  return (
    <div className="settings-lock">
      <dl className="settings-rows">
        <div className="settings-rows__row">
          <dt>{t('lock.method')}</dt>
          <dd data-lock-method>{settingsTexts.lockMethod}</dd>
        </div>
      </dl>

      <ChoiceGroup
        legend={t('lock.timeout')}
        name="lock_timeout"
        choices={lockTimeoutChoices.map((choice) => ({ value: choice.ms, label: choice.label ?? t('lock.timeoutNow') }))}
        value={timeout}
        onChange={(ms) => {
          setLockTimeout(ms);
          setTimeoutChoice(ms);
        }}
      />

      <SwitchRow
        name="hide_locked_chats"
        label={settingsTexts.hideLockedChats}
        hint={settingsTexts.hideLockedChatsHint}
        checked={hide}
        onChange={(checked) => {
          setHideLockedChats(checked);
          setHide(checked);
        }}
      />

      {mode === 'change' && (
        <ChangePinForm
          onStatus={onStatus}
          onCancel={() => setMode('idle')}
          onChanged={() => {
            setMode('idle');
            onStatus({ text: t('lock.changed'), error: false });
          }}
        />
      )}
      {mode === 'disable' && <DisableLockForm onStatus={onStatus} onCancel={() => setMode('idle')} onDisabled={onDisabled} />}
      {mode === 'idle' && (
        <div className="settings-form__actions">
          <button ref={changeButton} type="button" className="button settings-button settings-button--quiet" onClick={() => open('change')}>
            {t('lock.change')}
          </button>
          <button ref={disableButton} type="button" className="button settings-button settings-button--danger" onClick={() => open('disable')}>
            {t('lock.disable')}
          </button>
        </div>
      )}
    </div>
  );
}
