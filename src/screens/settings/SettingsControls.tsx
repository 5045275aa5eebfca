import { useId } from 'react';

export interface Choice<T> {
  value: T;
  label: string;
}

/** One of a few choices as a segmented row of radio buttons. */
export function ChoiceGroup<T extends string | number>({
  legend,
  name,
  choices,
  value,
  disabled = false,
  onChange,
}: {
  legend: string;
  name: string;
  choices: ReadonlyArray<Choice<T>>;
  value: T | undefined;
  disabled?: boolean;
  onChange: (value: T) => void;
}) {
  const id = useId();
  return (
    <fieldset className="settings-choice" data-choice={name} disabled={disabled}>
      <legend>{legend}</legend>
      <div className="settings-choice__options" style={{ gridTemplateColumns: `repeat(${choices.length}, 1fr)` }}>
        {choices.map((choice) => (
          <label key={choice.value} className="settings-choice__option">
            <input type="radio" name={`${id}-${name}`} value={choice.value} checked={value === choice.value} onChange={() => onChange(choice.value)} />
            <span>{choice.label}</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

/** An on/off switch with its label and, when given, a hint under it. */
export function SwitchRow({
  name,
  label,
  hint,
  checked,
  disabled = false,
  onChange,
}: {
  name: string;
  label: string;
  hint?: string | undefined;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  const id = useId();
  return (
    <div className="settings-switch">
      <label className="settings-switch__label" htmlFor={`${id}-switch`}>
        {label}
      </label>
      <span className="settings-switch__control">
        <input
          id={`${id}-switch`}
          name={name}
          className="settings-switch__input"
          type="checkbox"
          role="switch"
          checked={checked}
          disabled={disabled}
          aria-describedby={hint === undefined ? undefined : `${id}-hint`}
          onChange={(event) => onChange(event.target.checked)}
        />
        <span className="settings-switch__track" aria-hidden="true" />
      </span>
      {hint !== undefined && (
        <p id={`${id}-hint`} className="settings-switch__hint">
          {hint}
        </p>
      )}
    </div>
  );
}
