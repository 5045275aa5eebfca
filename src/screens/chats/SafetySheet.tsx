import { useEffect, useId, useRef, useState } from 'react';
import { groupDigits, scanMatches } from '../../lib/crypto/safetyNumber';
import { useLocale } from '../common/LocaleContext';
import { QrScanner } from '../common/QrScanner';
import { Dialog } from './Dialog';
import type { Safety } from './useSafety';

/** The safety number of a secret chat: compare, mark as matching, or scan or paste the other side's code. */
export function SafetySheet({ safety, compact, onClose }: { safety: Safety; compact: string; onClose(): void }) {
  const { t } = useLocale();
  const [scanning, setScanning] = useState(false);
  const [camera, setCamera] = useState(false);
  const fieldId = useId();
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (scanning) field.current?.focus();
  }, [scanning]);
  const verify = () => {
    safety.verify();
    onClose();
  };
  return (
    <Dialog label={t('safety.title')} onClose={onClose} sheet="safety">
      <h2 className="chat-dialog__title">{t('safety.title')}</h2>
      <p className="chat-dialog__text">{t('safety.hint')}</p>
      <p className="safety-number" data-safety-number={compact}>
        {groupDigits(compact)
          .split(' ')
          .map((group, index) => (
            <span key={index} className="safety-number__group">
              {group}
            </span>
          ))}
      </p>
      {safety.status === 'verified' && (
        <p className="chat-dialog__text safety-verified" role="status">
          {t('safety.verified')}
        </p>
      )}
      {camera && (
        <QrScanner
          onResult={(text) => {
            setCamera(false);
            if (scanMatches(text, compact)) verify();
          }}
          onClose={() => setCamera(false)}
        />
      )}
      {scanning && (
        <div className="chat-field">
          <label htmlFor={fieldId}>{t('safety.scan')}</label>
          <input
            id={fieldId}
            className="chat-field__input"
            name="safety-scan"
            autoComplete="off"
            ref={field}
            onChange={(event) => {
              if (scanMatches(event.target.value, compact)) verify();
            }}
          />
        </div>
      )}
      <div className="chat-dialog__actions">
        <button type="button" className="chat-button chat-button--quiet" onClick={onClose} data-autofocus={scanning ? undefined : true}>
          {t('safety.close')}
        </button>
        {!camera && (
          <button
            type="button"
            className="chat-button chat-button--quiet"
            data-action="safety-scan"
            onClick={() => {
              setScanning(true);
              setCamera(true);
            }}
          >
            {t('safety.scan')}
          </button>
        )}
        <button type="button" className="chat-button" onClick={verify} data-action="safety-match">
          {t('safety.match')}
        </button>
      </div>
    </Dialog>
  );
}
