import { useEffect, useId, useRef, useState, type FormEvent, type RefObject } from 'react';
import { changeAccountPassword } from '../../lib/accountSecurity/password';
import { errorText } from '../../lib/api/errors';
import { newPasswordProblem } from '../../lib/recovery/rules';
import { apiFor } from '../../lib/session/apiFor';
import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import { SecretField } from './SecretField';
import { StatusLine, type Status } from './StatusLine';

type Field = 'current' | 'next' | 'confirm';

const fieldNames: Record<Field, string> = { current: 'current_password', next: 'new_password', confirm: 'confirm_password' };

/** Changing the account password; accounts made by phone that have no password yet do not see it. */
export function PasswordSection({ session }: { session: Session }) {
  const { t } = useLocale();
  const id = useId();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [invalid, setInvalid] = useState<Field | null>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const fields: Record<Field, RefObject<HTMLInputElement | null>> = {
    current: useRef<HTMLInputElement>(null),
    next: useRef<HTMLInputElement>(null),
    confirm: useRef<HTMLInputElement>(null),
  };
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const refuse = (field: Field, text: string) => {
    setInvalid(field);
    setStatus({ text, error: true });
    fields[field].current?.focus();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || current === '' || next === '' || confirm === '') return;
    const problem = newPasswordProblem(next, confirm);
    if (problem !== null) {
      refuse(problem === 'invalidPassword' ? 'next' : 'confirm', t(`recovery.${problem}`));
      return;
    }
    setBusy(true);
    setInvalid(null);
    setStatus(null);
    try {
      const signedOut = await changeAccountPassword(apiFor(session), current, next);
      if (!mounted.current) return;
      setCurrent('');
      setNext('');
      setConfirm('');
      setStatus({ text: signedOut > 0 ? t('password.changedOthers', { count: signedOut }) : t('password.changed'), error: false });
      heading.current?.focus();
    } catch (error) {
      if (!mounted.current) return;
      // The service refuses a wrong current password with 403 and a new one outside the rules with 400.
      const status = (error as { status?: unknown } | null)?.status;
      refuse(status === 400 ? 'next' : 'current', errorText(error, t('recovery.failed')));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const edit = (field: Field, set: (value: string) => void) => (value: string) => {
    set(value);
    if (invalid === field) setInvalid(null);
  };

  const describedBy = status !== null ? `${id}-status` : undefined;
  const field = (name: Field, label: string, value: string, set: (value: string) => void) => (
    <SecretField
      id={`${id}-${name}`}
      name={fieldNames[name]}
      label={label}
      autoComplete={name === 'current' ? 'current-password' : 'new-password'}
      value={value}
      readOnly={busy}
      invalid={invalid === name}
      describedBy={invalid === name ? describedBy : undefined}
      inputRef={fields[name]}
      onChange={edit(name, set)}
    />
  );

  return (
    <section className="settings-section" aria-labelledby={`${id}-title`} data-section="password">
      <h3 ref={heading} id={`${id}-title`} className="settings-section__title" tabIndex={-1}>
        {t('password.title')}
      </h3>
      <p className="settings-section__help">{t('password.help')}</p>
      <form className="settings-form" onSubmit={(event) => void submit(event)} aria-busy={busy} noValidate>
        {field('current', t('password.current'), current, setCurrent)}
        {field('next', t('recovery.password'), next, setNext)}
        {field('confirm', t('recovery.confirm'), confirm, setConfirm)}
        <div className="settings-form__actions">
          <button type="submit" className="button settings-button" disabled={busy || current === '' || next === '' || confirm === ''}>
            {busy && <span className="spinner spinner--small" aria-hidden="true" />}
            {t(busy ? 'password.saving' : 'password.save')}
          </button>
        </div>
      </form>
      <StatusLine id={`${id}-status`} status={status} />
    </section>
  );
}
