import { useEffect, useId, useRef, useState } from 'react';
import { groupDigits, safetyLink } from '../../lib/crypto/safetyNumber';
import type { SafetyDevice, SafetyPair } from '../../lib/crypto/safetyRecords';
import { linkCodeImage } from '../../lib/qr/image';
import { clockTime } from '../../lib/timeline/days';
import { platformLabel } from '../../lib/timeline/texts';
import { useLocale } from '../common/LocaleContext';
import { QrScanner } from '../common/QrScanner';
import { Dialog } from './Dialog';
import type { Safety } from './useSafety';

type Translate = ReturnType<typeof useLocale>['t'];

/** Who holds the device, its platform and when it was added: what two people comparing can both read. */
function deviceLabel(device: SafetyDevice, holder: string, t: Translate, lang: string): string {
  const parts = [holder];
  if (device.platform) parts.push(platformLabel(device.platform));
  const added = device.addedAt ? Date.parse(device.addedAt) : NaN;
  // With the time of day: two devices added on one day must still read apart.
  if (Number.isFinite(added)) parts.push(t('safety.added', { date: `${new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'short', year: 'numeric' }).format(added)} ${clockTime(added)}` }));
  return parts.join(' · ');
}

const statusKeys = { verified: 'safety.verified', changed: 'safety.pairChanged', none: 'safety.notVerified' } as const;

/** This side's code for one pair: the safety link as a QR code, for the other side to scan. */
function SafetyCode({ compact }: { compact: string }) {
  const { t } = useLocale();
  const [image, setImage] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    void linkCodeImage(safetyLink(compact)).then(
      (url) => current && setImage(url),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [compact]);
  return image === null ? <span className="safety-code safety-code--waiting" aria-hidden="true" /> : <img className="safety-code" src={image} alt={t('safety.codeAlt')} width={148} height={148} data-safety-code={compact} />;
}

function PairEntry({ pair, own, peerName, onMatch }: { pair: SafetyPair; own: SafetyDevice; peerName: string; onMatch(): void }) {
  const { t, lang } = useLocale();
  const id = useId();
  return (
    <li className="safety-pair" data-safety-pair={pair.peer.deviceId} data-status={pair.status} aria-labelledby={`${id}-devices`}>
      <p id={`${id}-devices`} className="safety-pair__devices">
        <span data-device="own">{deviceLabel(own, t('safety.thisDevice'), t, lang)}</span>
        <span data-device="peer" dir="auto">
          {deviceLabel(pair.peer, peerName, t, lang)}
        </span>
      </p>
      <div className="safety-pair__numbers">
        <p className="safety-number" data-safety-number={pair.compact}>
          {groupDigits(pair.compact)
            .split(' ')
            .map((group, index) => (
              <span key={index} className="safety-number__group">
                {group}
              </span>
            ))}
        </p>
        <SafetyCode compact={pair.compact} />
      </div>
      <div className="safety-pair__foot">
        <p className={`chat-dialog__text safety-pair__status safety-pair__status--${pair.status}`}>{t(statusKeys[pair.status])}</p>
        <button type="button" className="chat-button" onClick={onMatch} data-action="safety-match">
          {t('safety.match')}
        </button>
      </div>
    </li>
  );
}

/**
 * The safety numbers of a secret chat, one for this device with each of the peer's devices: compare
 * and mark one as matching, show this side's code, or scan or paste the other side's.
 */
export function SafetySheet({ safety, onClose }: { safety: Safety; onClose(): void }) {
  const { t } = useLocale();
  const [scanning, setScanning] = useState(false);
  const [camera, setCamera] = useState(false);
  const fieldId = useId();
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (scanning) field.current?.focus();
  }, [scanning]);
  const verifyScanned = (text: string) => {
    if (safety.verifyScanned(text)) onClose();
  };
  const own = safety.own;
  return (
    <Dialog label={t('safety.title')} onClose={onClose} sheet="safety">
      <h2 className="chat-dialog__title">{t('safety.title')}</h2>
      <p className="chat-dialog__text">{t('safety.hint')}</p>
      {safety.pairs.length > 1 && <p className="chat-dialog__text">{t('safety.pairsHint')}</p>}
      {own && (
        <ul className="safety-pairs">
          {safety.pairs.map((pair) => (
            <PairEntry
              key={pair.peer.deviceId}
              pair={pair}
              own={own}
              peerName={safety.peerName}
              onMatch={() => {
                safety.verify(pair.peer);
                onClose();
              }}
            />
          ))}
        </ul>
      )}
      {camera && (
        <QrScanner
          onResult={(text) => {
            setCamera(false);
            verifyScanned(text);
          }}
          onClose={() => setCamera(false)}
        />
      )}
      {scanning && (
        <div className="chat-field">
          <label htmlFor={fieldId}>{t('safety.scan')}</label>
          <input id={fieldId} className="chat-field__input" name="safety-scan" autoComplete="off" ref={field} onChange={(event) => verifyScanned(event.target.value)} />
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
      </div>
    </Dialog>
  );
}
