import { type FormEvent, useCallback, useEffect, useId, useState } from 'react';
import { errorText } from '../../lib/api/errors';
import type { PeopleStore } from '../../lib/people/store';
import { peopleTexts } from '../../lib/people/texts';
import { readCodeText } from '../../lib/qr/codeText';
import { contactCodeImage } from '../../lib/qr/image';

type Shown = { state: 'loading' } | { state: 'failed'; message: string } | { state: 'shown'; payload: string; image: string; left: number; renewAfter: number };

/**
 * One's contact code: drawn, counted down and renewed (the old code stops working), with its link
 * to copy; and a field to paste someone else's code or link.
 */
export function MyCode({ store, self }: { store: PeopleStore; self: { id: string; username: string } }) {
  const [shown, setShown] = useState<Shown>({ state: 'loading' });
  const [status, setStatus] = useState<string | null>(null);

  const fetchCode = useCallback(
    (rotate: boolean) => {
      let current = true;
      store
        .contactCode(rotate)
        .then(async ({ payload, expiresIn }) => {
          const image = await contactCodeImage(payload);
          if (current) setShown({ state: 'shown', payload, image, left: expiresIn, renewAfter: Math.max(5, expiresIn) });
        })
        .catch((error: unknown) => current && setShown({ state: 'failed', message: errorText(error, peopleTexts.codeFailed) }));
      return () => {
        current = false;
      };
    },
    [store],
  );
  const [round, setRound] = useState<{ rotate: boolean; n: number }>({ rotate: false, n: 0 });
  useEffect(() => fetchCode(round.rotate), [fetchCode, round]);
  const renew = () => setRound((r) => ({ rotate: true, n: r.n + 1 }));

  // Once a second: the countdown, and the renewal once the code's time is up.
  useEffect(() => {
    if (shown.state !== 'shown') return;
    const timer = setTimeout(() => {
      if (shown.renewAfter <= 1) renew();
      else setShown({ ...shown, left: Math.max(0, shown.left - 1), renewAfter: shown.renewAfter - 1 });
    }, 1000);
    return () => clearTimeout(timer);
  }, [shown]);

  const copy = () => {
    if (shown.state !== 'shown') return;
    navigator.clipboard.writeText(shown.payload).then(
      () => setStatus(peopleTexts.copied),
      (error: unknown) => setStatus(errorText(error, peopleTexts.actionFailed)),
    );
  };

  return (
    <div className="my-code" data-my-code>
      <p className="my-code__name">@{self.username}</p>
      {shown.state === 'loading' && <div className="spinner" role="status" aria-label={peopleTexts.renewing} />}
      {shown.state === 'failed' && (
        <p className="chat-dialog__error" role="alert">
          {shown.message}
        </p>
      )}
      {shown.state === 'shown' && (
        <>
          <img className="my-code__image" src={shown.image} width={220} height={220} alt={peopleTexts.codeAlt} data-code-payload={shown.payload} />
          <p className="people__hint" aria-live="off" data-countdown>
            {shown.left > 0 ? peopleTexts.renewsIn(shown.left) : peopleTexts.renewing}
          </p>
        </>
      )}
      <p className="people__hint">{peopleTexts.codeHelp}</p>
      <div className="my-code__actions">
        <button type="button" className="chat-button chat-button--small" data-action="renew-code" onClick={renew}>
          {peopleTexts.renew}
        </button>
        <button type="button" className="chat-button chat-button--small chat-button--quiet" data-action="copy-code" disabled={shown.state !== 'shown'} onClick={copy}>
          {peopleTexts.copyLink}
        </button>
      </div>
      {status !== null && (
        <p className="people__hint" role="status">
          {status}
        </p>
      )}
      <PasteCode store={store} self={self} />
    </div>
  );
}

function PasteCode({ store, self }: { store: PeopleStore; self: { id: string; username: string } }) {
  const id = useId();
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const code = readCodeText(text);
    if (code.kind !== 'add') {
      setError(code.kind === 'login' ? peopleTexts.loginCode : peopleTexts.notOurCode);
      return;
    }
    setBusy(true);
    setError(null);
    store
      .connectByIdent({ username: code.username, userId: code.userId, token: code.token }, self)
      .then(() => setText(''))
      .catch((failure: unknown) => setError(errorText(failure, peopleTexts.connectFailed)))
      .finally(() => setBusy(false));
  };
  return (
    <form className="people-add__form" onSubmit={submit}>
      <div className="chat-field">
        <label htmlFor={id}>{peopleTexts.pasteLabel}</label>
        <input id={id} className="chat-field__input" name="people-code" autoComplete="off" value={text} onChange={(event) => setText(event.target.value)} />
      </div>
      <button type="submit" className="chat-button chat-button--small" data-action="add-by-code" disabled={busy || text.trim() === ''}>
        {peopleTexts.pasteSend}
      </button>
      {error !== null && (
        <p className="chat-dialog__error" role="alert" data-error="code">
          {error}
        </p>
      )}
    </form>
  );
}
