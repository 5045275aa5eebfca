import type { ReactNode } from 'react';

/** A labelled field of the sign-in and account forms, with an optional hint under it. */
export function FormField({ id, label, hint, children }: { id: string; label: string; hint?: string | undefined; children: ReactNode }) {
  return (
    <div className="auth-form__field">
      <label htmlFor={id}>{label}</label>
      {children}
      {hint !== undefined && <small className="auth-form__hint">{hint}</small>}
    </div>
  );
}
