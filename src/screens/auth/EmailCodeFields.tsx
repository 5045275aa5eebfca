import { useEffect, useRef, useState } from 'react';
import { useLocale } from '../common/LocaleContext';
import { sendEmailCode, type CodeNotice, type CodeNoticeTexts } from './emailCode';
import { FormField } from './FormField';

export interface EmailCodeFieldsProps {
  /** The form's `useId()`; the fields' ids are built from it. */
  formId: string;
  email: string;
  code: string;
  onEmail: (value: string) => void;
  onCode: (value: string) => void;
  /** The button's text while no request runs. */
  sendLabel: string;
  notices: CodeNoticeTexts;
}

/** The e-mail address with its "send code" button, the outcome line, and the field for the mailed code. */
export function EmailCodeFields({ formId, email, code, onEmail, onCode, sendLabel, notices }: EmailCodeFieldsProps) {
  const { t } = useLocale();
  const [sending, setSending] = useState(false);
  const [notice, setNotice] = useState<CodeNotice | null>(null);
  const codeField = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const askCode = async () => {
    if (sending) return;
    setSending(true);
    setNotice(null);
    const answer = await sendEmailCode(email, notices);
    if (!mounted.current) return;
    setNotice(answer);
    setSending(false);
    if (answer.ok) codeField.current?.focus();
  };

  return (
    <>
      <FormField id={`${formId}-email`} label={t('user.email')}>
        <div className="auth-form__row">
          <input
            id={`${formId}-email`}
            name="email"
            type="email"
            autoComplete="email"
            required
            maxLength={254}
            value={email}
            onChange={(event) => onEmail(event.target.value)}
          />
          <button type="button" className="button button--quiet" disabled={sending || email.trim() === ''} onClick={() => void askCode()}>
            {sending ? t('user.sendingCode') : sendLabel}
          </button>
        </div>
      </FormField>
      {notice !== null && (
        <p className={notice.ok ? 'auth-form__notice' : 'auth-form__error'} role={notice.ok ? 'status' : 'alert'}>
          {notice.text}
        </p>
      )}
      <FormField id={`${formId}-code`} label={t('user.emailCode')}>
        <input
          ref={codeField}
          id={`${formId}-code`}
          name="email_code"
          autoComplete="one-time-code"
          inputMode="numeric"
          required
          maxLength={12}
          value={code}
          onChange={(event) => onCode(event.target.value)}
        />
      </FormField>
    </>
  );
}
