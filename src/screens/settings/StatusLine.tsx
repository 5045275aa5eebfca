export interface Status {
  text: string;
  error: boolean;
}

/** The outcome line under a settings form: an alert for failures, a polite status otherwise. */
export function StatusLine({ id, status }: { id: string; status: Status | null }) {
  if (status === null) return null;
  return (
    <p id={id} className={status.error ? 'settings-status settings-status--error' : 'settings-status'} role={status.error ? 'alert' : 'status'}>
      {status.text}
    </p>
  );
}
