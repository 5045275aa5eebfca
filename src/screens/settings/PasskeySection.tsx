import { useCallback, useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { errorText } from '../../lib/api/errors';
import { deviceName } from '../../lib/api/platform';
import { passkeyErrorText } from '../../lib/passkeys/errors';
import { formatCreated, readPasskeys, type PasskeyEntry } from '../../lib/passkeys/list';
import { passkeysAvailable } from '../../lib/passkeys/login';
import { registerPasskey } from '../../lib/passkeys/register';
import { apiFor } from '../../lib/session/apiFor';
import type { Session } from '../../lib/session/record';
import { StepUpCancelled, stepUpPrompts, withStepUp } from '../../lib/session/stepUp';
import { useLocale } from '../common/LocaleContext';
import { settingsTexts } from './settingsTexts';
import { StatusLine, type Status } from './StatusLine';
import { StepUpForm, useStepUpPrompt } from './StepUpForm';

type ListState = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; passkeys: PasskeyEntry[] };
/** What is running: adding, or deleting the passkey with this id. */
type Work = { kind: 'add' } | { kind: 'delete'; id: string } | null;

const nameLimit = 64;

/** The account's passkeys: only in a browser that offers them, when the service has them on. */
export function PasskeySection({ session }: { session: Session }) {
  const [available, setAvailable] = useState(false);

  useEffect(() => {
    let current = true;
    void passkeysAvailable().then((offered) => {
      if (current) setAvailable(offered);
    });
    return () => {
      current = false;
    };
  }, []);

  return available ? <PasskeyManager session={session} /> : null;
}

function PasskeyManager({ session }: { session: Session }) {
  const { t, lang } = useLocale();
  const id = useId();
  const [list, setList] = useState<ListState>({ kind: 'loading' });
  const [name, setName] = useState(() => deviceName());
  const [work, setWork] = useState<Work>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const stepUp = useStepUpPrompt();
  const section = useRef<HTMLElement>(null);
  const title = useRef<HTMLHeadingElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  // Only the newest load may set the list: a slow earlier answer must not overwrite a later one.
  const loads = useRef(0);
  // Buttons are disabled while work runs: focus can move to one only once it is enabled again.
  const focusAfterRender = useRef<(() => void) | null>(null);

  useEffect(() => {
    const move = focusAfterRender.current;
    focusAfterRender.current = null;
    move?.();
  });

  const load = useCallback(async () => {
    const generation = ++loads.current;
    let next: ListState;
    try {
      const passkeys = readPasskeys(await apiFor(session).passkeys());
      next = passkeys === null ? { kind: 'failed' } : { kind: 'ready', passkeys };
    } catch {
      next = { kind: 'failed' };
    }
    if (mounted.current && generation === loads.current) setList(next);
  }, [session]);

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const retry = () => {
    setList({ kind: 'loading' });
    void load();
  };

  const add = async (event: FormEvent) => {
    event.preventDefault();
    const chosen = name.trim();
    if (work !== null || chosen === '') return;
    setWork({ kind: 'add' });
    setStatus(null);
    let outcome: Status | null;
    const api = apiFor(session);
    try {
      await withStepUp(api, stepUpPrompts.passkeyAddition, stepUp.ask, (extras) => registerPasskey(api, chosen, extras));
      outcome = { text: settingsTexts.passkeyAdded, error: false };
    } catch (error) {
      // A dismissed prompt or a cancelled password question needs no message.
      const text = error instanceof StepUpCancelled ? '' : passkeyErrorText(error);
      outcome = text === '' ? null : { text, error: true };
    }
    if (!mounted.current) return;
    stepUp.close();
    setWork(null);
    setStatus(outcome);
    if (outcome !== null && !outcome.error) {
      setName(deviceName());
      void load();
    }
    nameField.current?.focus();
  };

  const deleteButton = (passkeyId: string) =>
    Array.from(section.current?.querySelectorAll<HTMLButtonElement>('button[data-passkey]') ?? []).find((button) => button.dataset['passkey'] === passkeyId);

  const remove = async (passkey: PasskeyEntry) => {
    if (work !== null) return;
    setWork({ kind: 'delete', id: passkey.id });
    setStatus(null);
    const api = apiFor(session);
    let outcome: Status | null;
    try {
      await withStepUp(api, stepUpPrompts.passkeyDeletion, stepUp.ask, (extras) => api.deletePasskey({ id: passkey.id }, extras));
      outcome = { text: settingsTexts.passkeyDeleted, error: false };
    } catch (error) {
      outcome = error instanceof StepUpCancelled ? null : { text: errorText(error, t('settings.passkeyDeleteFailed')), error: true };
    }
    if (!mounted.current) return;
    stepUp.close();
    setWork(null);
    setStatus(outcome);
    if (outcome !== null && !outcome.error) {
      void load();
      // The row and its button are going away: keep focus in the section.
      focusAfterRender.current = () => title.current?.focus();
    } else {
      focusAfterRender.current = () => deleteButton(passkey.id)?.focus();
    }
  };

  const busy = work !== null;
  return (
    <section ref={section} className="settings-section" aria-labelledby={`${id}-title`} aria-busy={list.kind === 'loading'} data-section="passkeys">
      <h3 ref={title} id={`${id}-title`} className="settings-section__title" tabIndex={-1}>
        {settingsTexts.passkeyTitle}
      </h3>
      <p className="settings-section__help">{settingsTexts.passkeyHelp}</p>
      {list.kind === 'loading' && (
        <p className="settings-passkeys__note" role="status">
          <span className="spinner" aria-hidden="true" />
          {t('settings.passkeysLoading')}
        </p>
      )}
      {list.kind === 'failed' && (
        <div className="settings-passkeys__note">
          <p className="settings-status settings-status--error" role="alert">
            {t('settings.passkeysFailed')}
          </p>
          <button type="button" className="button settings-button settings-button--quiet" onClick={retry}>
            {t('settings.passkeysRetry')}
          </button>
        </div>
      )}
      {list.kind === 'ready' &&
        (list.passkeys.length === 0 ? (
          <p className="settings-passkeys__note">{t('settings.passkeysEmpty')}</p>
        ) : (
          <ul className="settings-passkeys" aria-labelledby={`${id}-title`}>
            {list.passkeys.map((passkey) => {
              const created = formatCreated(passkey.createdAt, lang);
              const deleting = work?.kind === 'delete' && work.id === passkey.id;
              return (
                <li key={passkey.id} className="settings-passkeys__row" data-passkey-row={passkey.id}>
                  <div className="settings-passkeys__text">
                    <span className="settings-passkeys__name" title={passkey.name}>
                      {passkey.name}
                    </span>
                    {created !== '' && <span className="settings-passkeys__date">{t('settings.passkeyCreated', { date: created })}</span>}
                  </div>
                  <button
                    type="button"
                    className="button settings-button settings-button--danger settings-passkeys__delete"
                    aria-label={t('settings.passkeyDeleteLabel', { name: passkey.name })}
                    disabled={busy}
                    aria-busy={deleting}
                    data-passkey={passkey.id}
                    onClick={() => void remove(passkey)}
                  >
                    {deleting ? t('settings.passkeyDeleting') : settingsTexts.passkeyDelete}
                  </button>
                </li>
              );
            })}
          </ul>
        ))}
      {stepUp.prompt !== null && (
        <StepUpForm
          prompt={stepUp.prompt}
          confirmLabel={work?.kind === 'add' ? settingsTexts.confirmAndAdd : settingsTexts.confirmAndDelete}
          onAnswer={stepUp.answer}
        />
      )}
      <form className="settings-form" onSubmit={(event) => void add(event)} aria-busy={work?.kind === 'add'}>
        <div className="settings-field">
          <label htmlFor={`${id}-name`}>{t('settings.passkeyName')}</label>
          <input
            ref={nameField}
            id={`${id}-name`}
            className="settings-field__input"
            name="passkey-name"
            type="text"
            autoComplete="off"
            maxLength={nameLimit}
            value={name}
            readOnly={busy}
            aria-describedby={status !== null ? `${id}-status` : undefined}
            onChange={(event) => setName(event.target.value)}
          />
        </div>
        <div className="settings-form__actions">
          <button type="submit" className="button settings-button" disabled={busy || name.trim() === ''}>
            {work?.kind === 'add' ? t('settings.passkeyAdding') : settingsTexts.passkeyAdd}
          </button>
        </div>
      </form>
      <StatusLine id={`${id}-status`} status={status} />
    </section>
  );
}
