import { useEffect, useId, useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { lockCover } from '../../lib/applock/cover';
import { noteHidden } from '../../lib/applock/lock';
import { useLocale } from '../common/LocaleContext';
import { PinField } from '../common/PinField';
import { usePinCheck } from '../common/usePinCheck';
import { trapTab } from '../settings/focusTrap';
import { coverPage } from './coverPage';
import './lock.css';

/** Covers the application until the PIN is entered: at start and after the tab was away long enough. */
export default function LockGate() {
  const covered = useSyncExternalStore(lockCover.subscribe, lockCover.isCovered);

  useEffect(() => {
    lockCover.refresh();
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') noteHidden();
      else lockCover.returned();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  if (!covered) return null;
  return <LockLayer />;
}

/** The lock screen in a layer of its own at the end of the page, with everything before it made unreachable. */
function LockLayer() {
  const [layer] = useState(() => {
    const element = document.createElement('div');
    element.dataset['layer'] = 'lock';
    return element;
  });
  useLayoutEffect(() => {
    document.body.append(layer);
    const uncover = coverPage(layer);
    return () => {
      uncover();
      layer.remove();
    };
  }, [layer]);
  return createPortal(<LockScreen onUnlock={() => lockCover.unlock()} />, layer);
}

function LockScreen({ onUnlock }: { onUnlock: () => void }) {
  const { t } = useLocale();
  const id = useId();
  const { pin, setPin, busy, error, ready, field, submit } = usePinCheck(onUnlock);

  useEffect(() => field.current?.focus(), []);

  return (
    <div
      className="lock"
      role="dialog"
      aria-modal="true"
      aria-labelledby={`${id}-title`}
      data-screen="lock"
      onKeyDown={(event) => event.key === 'Tab' && trapTab(event, event.currentTarget)}
      // A click beside the field keeps the focus in it, so the next digits are not lost.
      onMouseDown={(event) => event.target instanceof Element && event.target.closest('input, button') === null && event.preventDefault()}
    >
      <form className="lock__panel" onSubmit={submit} aria-busy={busy}>
        <img className="lock__mark" src="/icons/tavu.svg" alt="" width={56} height={56} />
        <h1 id={`${id}-title`} className="lock__title">
          Tavu
        </h1>
        <PinField
          ref={field}
          id={`${id}-pin`}
          label={t('lock.unlock')}
          labelClassName="lock__text"
          className="lock__pin"
          value={pin}
          onChange={setPin}
          aria-invalid={error !== ''}
          aria-describedby={error !== '' ? `${id}-error` : undefined}
        />
        {error !== '' && (
          <p id={`${id}-error`} className="lock__error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="button lock__button" disabled={!ready}>
          {t('lock.unlock')}
        </button>
      </form>
    </div>
  );
}
