import type { Ref } from 'react';
import { useLocale } from '../common/LocaleContext';

interface PinInputProps {
  id: string;
  label: string;
  value: string;
  onChange: (digits: string) => void;
  name?: string;
  autoFocus?: boolean;
  invalid?: boolean;
  describedBy?: string | undefined;
  inputRef?: Ref<HTMLInputElement>;
}

/** A labelled PIN field that keeps only digits, at most 8 of them. */
export function PinInput({ id, label, value, onChange, name = 'pin', autoFocus, invalid = false, describedBy, inputRef }: PinInputProps) {
  const { t } = useLocale();
  return (
    <div className="settings-field">
      <label htmlFor={id}>{label}</label>
      <input
        ref={inputRef}
        id={id}
        className="settings-field__input settings-field__input--pin"
        name={name}
        type="password"
        inputMode="numeric"
        autoComplete="off"
        maxLength={8}
        placeholder={t('lock.pin')}
        autoFocus={autoFocus}
        value={value}
        aria-invalid={invalid}
        aria-describedby={describedBy}
        onChange={(event) => onChange(event.target.value.replace(/\D/g, '').slice(0, 8))}
      />
    </div>
  );
}
