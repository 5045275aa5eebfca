import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { settingsTexts } from './settingsTexts';

type PasswordAnswer = (password: string | null) => void;

/**
 * The password question of a guarded operation: `ask` opens the prompt and resolves with the password,
 * or null when the user cancels. Closing the panel mid-way answers null, so a waiting flow ends.
 */
export function useStepUpPrompt() {
  const [prompt, setPrompt] = useState<string | null>(null);
  const pending = useRef<PasswordAnswer | null>(null);

  useEffect(
    () => () => {
      pending.current?.(null);
      pending.current = null;
    },
    [],
  );

  const ask = (text: string) =>
    new Promise<string | null>((resolve) => {
      pending.current = resolve;
      setPrompt(text);
    });

  const answer = (password: string | null) => {
    const resolve = pending.current;
    pending.current = null;
    resolve?.(password);
  };

  /** Closes the prompt once the guarded operation has ended. */
  const close = () => {
    pending.current = null;
    setPrompt(null);
  };

  return { prompt, ask, answer, close };
}

/** Asks for the account password again; `confirmLabel` names what confirming does. */
export function StepUpForm({ prompt, confirmLabel, onAnswer }: { prompt: string; confirmLabel: string; onAnswer: PasswordAnswer }) {
  const id = useId();
  const [password, setPassword] = useState('');
  const [sent, setSent] = useState(false);
  const form = useRef<HTMLFormElement>(null);

  // The prompt opens below the fold on small screens: bring its buttons into view.
  useEffect(() => {
    form.current?.scrollIntoView({ block: 'nearest' });
  }, []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (sent || password === '') return;
    setSent(true);
    onAnswer(password);
  };

  return (
    <form ref={form} className="settings-form settings-form--inset" aria-labelledby={`${id}-prompt`} aria-busy={sent} onSubmit={submit} data-step-up>
      <p id={`${id}-prompt`} className="settings-form__title" role="alert">
        {prompt}
      </p>
      <div className="settings-field">
        <label htmlFor={`${id}-password`}>{settingsTexts.accountPassword}</label>
        <input
          id={`${id}-password`}
          className="settings-field__input"
          name="password"
          type="password"
          autoComplete="current-password"
          autoFocus
          value={password}
          readOnly={sent}
          onChange={(event) => setPassword(event.target.value)}
        />
      </div>
      <div className="settings-form__actions">
        <button type="submit" className="button settings-button" disabled={sent || password === ''}>
          {confirmLabel}
        </button>
        <button type="button" className="button settings-button settings-button--quiet" disabled={sent} onClick={() => onAnswer(null)}>
          {settingsTexts.cancel}
        </button>
      </div>
    </form>
  );
}
