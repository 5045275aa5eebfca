import type { Ref } from 'react';
import { useLocale } from '../common/LocaleContext';
import { FormField } from './FormField';

interface FieldProps {
  /** The form's `useId()`; the field's id is built from it. */
  formId: string;
  value: string;
  onChange: (value: string) => void;
  inputRef?: Ref<HTMLInputElement>;
}

/** The name others see, shown with its hint. */
export function DisplayNameField({ formId, value, onChange, inputRef }: FieldProps) {
  const { t } = useLocale();
  return (
    <FormField id={`${formId}-display`} label={t('user.displayName')} hint={t('user.displayNameHint')}>
      <input
        ref={inputRef}
        id={`${formId}-display`}
        name="display_name"
        autoComplete="nickname"
        maxLength={64}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </FormField>
  );
}

/** Usernames are lower-case: the field lower-cases what is typed. */
export function UsernameField({ formId, value, onChange, inputRef, label, maxLength }: FieldProps & { label: string; maxLength: number }) {
  return (
    <FormField id={`${formId}-username`} label={label}>
      <input
        ref={inputRef}
        id={`${formId}-username`}
        name="username"
        autoComplete="username"
        autoCapitalize="none"
        spellCheck={false}
        required
        maxLength={maxLength}
        value={value}
        onChange={(event) => onChange(event.target.value.toLowerCase())}
      />
    </FormField>
  );
}

/** The account password; a new one is shown with its rules and offered to password managers as new. */
export function PasswordField({ formId, value, onChange, isNew }: FieldProps & { isNew: boolean }) {
  const { t } = useLocale();
  return (
    <FormField id={`${formId}-password`} label={t('user.password')} hint={isNew ? t('user.passwordHint') : undefined}>
      <input
        id={`${formId}-password`}
        name="password"
        type="password"
        autoComplete={isNew ? 'new-password' : 'current-password'}
        required
        maxLength={72}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </FormField>
  );
}
