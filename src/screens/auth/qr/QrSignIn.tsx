import { useEffect, useRef, useState } from 'react';
import { linkCodeImage } from '../../../lib/qr/image';
import { type NewDeviceLink, type NewDeviceState, startNewDeviceLink } from '../../../lib/qr/newDevice';
import { serviceNewDeviceDeps } from '../../../lib/qr/newDeviceService';
import { useLocale } from '../../common/LocaleContext';
import './qr.css';

/** QR sign-in for a new device: shows the link code and waits for a signed-in device to approve it. */
export function QrSignIn() {
  const { t } = useLocale();
  const [state, setState] = useState<NewDeviceState>({ kind: 'creating' });
  const [image, setImage] = useState<{ payload: string; src: string } | null>(null);
  const link = useRef<NewDeviceLink | null>(null);

  // Polling lives as long as the tab is shown: leaving the tab unmounts this and stops it.
  useEffect(() => {
    const running = startNewDeviceLink(serviceNewDeviceDeps(), setState);
    link.current = running;
    return () => running.stop();
  }, []);

  const payload = state.kind === 'showing' ? state.payload : null;
  useEffect(() => {
    if (payload === null) return;
    let current = true;
    linkCodeImage(payload).then(
      (src) => {
        if (current) setImage({ payload, src });
      },
      () => {
        if (current) setState({ kind: 'failed', message: '' });
      },
    );
    return () => {
      current = false;
    };
  }, [payload]);

  const shownImage = image !== null && image.payload === payload ? image.src : null;
  const status = statusText(state, shownImage !== null, t);
  const problem = state.kind === 'failed' || state.kind === 'mismatch';
  return (
    <section className="qr-signin" data-qr-state={state.kind} aria-busy={state.kind === 'creating' || state.kind === 'renewing'}>
      <div className="qr-signin__frame">
        {shownImage !== null ? (
          <img className="qr-signin__code" src={shownImage} alt={t('qr.alt')} width={220} height={220} />
        ) : (
          <div className={problem ? 'qr-signin__empty qr-signin__empty--stopped' : 'qr-signin__empty'} aria-hidden="true">
            {!problem && <span className="spinner" />}
          </div>
        )}
      </div>
      {status !== null && (
        <p className={problem ? 'qr-signin__error' : 'qr-signin__status'} role={problem ? 'alert' : 'status'}>
          {status}
        </p>
      )}
      <p className="qr-signin__hint">{t('qr.hint')}</p>
      <button type="button" className="button button--quiet qr-signin__refresh" onClick={() => link.current?.restart()} disabled={state.kind === 'signed-in'}>
        {t('qr.refresh')}
      </button>
    </section>
  );
}

function statusText(state: NewDeviceState, imageShown: boolean, t: (key: string) => string): string | null {
  switch (state.kind) {
    case 'creating':
      return t('qr.ready');
    case 'renewing':
      return t('qr.expired');
    case 'showing':
      return imageShown ? null : t('qr.ready');
    case 'mismatch':
      return t('qr.deviceKeyMismatch');
    case 'failed':
      return state.message === '' ? t('qr.err') : state.message;
    case 'signed-in':
      return null;
  }
}
