import { useEffect, useId, useRef, useState } from 'react';
import { errorText } from '../../../lib/api/errors';
import { formatCreated, type PasskeyEntry } from '../../../lib/passkeys/list';
import { removeRecoveredPasskeys, RecoveryTimeoutError } from '../../../lib/recovery/requests';
import { useLocale } from '../../common/LocaleContext';

type State = 'offered' | 'removing' | 'removed' | 'failed';

/**
 * After a reset, passkeys still sign in without the new password: whoever took the account may have
 * added one. The reset's one-time token lets the owner remove them before signing in again.
 */
export function PasskeysLeft({ passkeys, removalToken }: { passkeys: PasskeyEntry[]; removalToken: string }) {
  const { t, lang } = useLocale();
  const id = useId();
  const [state, setState] = useState<State>('offered');
  const [failure, setFailure] = useState('');
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const remove = async () => {
    setState('removing');
    try {
      await removeRecoveredPasskeys(removalToken, passkeys.map((passkey) => passkey.id));
      if (mounted.current) setState('removed');
    } catch (error) {
      if (!mounted.current) return;
      setFailure(error instanceof RecoveryTimeoutError ? t('recovery.failed') : errorText(error, t('recovery.failed')));
      setState('failed');
    }
  };

  if (state === 'removed') {
    return (
      <p className="auth-form__notice" role="status" data-passkeys-left="removed">
        {t('recovery.passkeysRemoved')}
      </p>
    );
  }
  return (
    <section className="recovery__passkeys" aria-labelledby={`${id}-title`} data-passkeys-left={state}>
      <p id={`${id}-title`} className="recovery__passkeys-title">
        {t('recovery.passkeysLeft')}
      </p>
      <ul className="recovery__passkeys-list">
        {passkeys.map((passkey) => {
          const created = formatCreated(passkey.createdAt, lang);
          return (
            <li key={passkey.id}>
              <span className="recovery__passkeys-name">{passkey.name}</span>
              {created !== '' && <span className="recovery__passkeys-date">{created}</span>}
            </li>
          );
        })}
      </ul>
      {state === 'failed' && (
        <p className="auth-form__error" role="alert">
          {failure}
        </p>
      )}
      <button type="button" className="button recovery__passkeys-remove" disabled={state === 'removing'} aria-busy={state === 'removing'} onClick={() => void remove()}>
        {state === 'removing' && <span className="spinner spinner--small" aria-hidden="true" />}
        {t(state === 'removing' ? 'recovery.passkeysRemoving' : 'recovery.passkeysRemove')}
      </button>
    </section>
  );
}
