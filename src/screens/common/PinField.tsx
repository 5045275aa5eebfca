import type { ComponentProps } from 'react';
import { pinDigits } from '../../lib/applock/pinHash';
import { useLocale } from './LocaleContext';

type PinFieldProps = Omit<ComponentProps<'input'>, 'value' | 'onChange' | 'type'> & {
  id: string;
  label: string;
  labelClassName?: string | undefined;
  value: string;
  onChange(digits: string): void;
};

/** A labelled PIN field that keeps only digits, at most 8 of them. */
export function PinField({ id, label, labelClassName, value, onChange, name = 'pin', ...input }: PinFieldProps) {
  const { t } = useLocale();
  return (
    <>
      <label htmlFor={id} className={labelClassName}>
        {label}
      </label>
      <input
        {...input}
        id={id}
        name={name}
        type="password"
        inputMode="numeric"
        autoComplete="off"
        maxLength={8}
        placeholder={t('lock.pin')}
        value={value}
        onChange={(event) => onChange(pinDigits(event.target.value).slice(0, 8))}
      />
    </>
  );
}
