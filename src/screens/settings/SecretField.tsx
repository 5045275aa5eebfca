import type { Ref } from 'react';

interface SecretFieldProps {
  id: string;
  name: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  autoComplete?: string;
  maxLength?: number;
  readOnly?: boolean;
  invalid?: boolean;
  describedBy?: string | undefined;
  inputRef?: Ref<HTMLInputElement>;
}

/** A labelled field for a password or a PIN of any characters, in the settings' field layout. */
export function SecretField({ id, label, autoComplete = 'off', invalid = false, describedBy, inputRef, onChange, ...input }: SecretFieldProps) {
  return (
    <div className="settings-field">
      <label htmlFor={id}>{label}</label>
      <input
        {...input}
        ref={inputRef}
        id={id}
        className="settings-field__input"
        type="password"
        autoComplete={autoComplete}
        aria-invalid={invalid}
        aria-describedby={describedBy}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}
