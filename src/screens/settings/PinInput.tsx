import type { Ref } from 'react';
import { PinField } from '../common/PinField';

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

/** A PIN field in the settings' field layout. */
export function PinInput({ inputRef, invalid = false, describedBy, ...field }: PinInputProps) {
  return (
    <div className="settings-field">
      <PinField {...field} ref={inputRef} className="settings-field__input settings-field__input--pin" aria-invalid={invalid} aria-describedby={describedBy} />
    </div>
  );
}
