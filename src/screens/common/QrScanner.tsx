import { useEffect, useRef, useState } from 'react';
import { cameraErrorKey, qrDetector, scannerTexts, scanUntilFound } from '../../lib/qr/scanner';
import { useLocale } from './LocaleContext';
import './qrScanner.css';

type ScannerState = { kind: 'starting' } | { kind: 'scanning' } | { kind: 'failed'; message: { key: string } | { text: string } };

/**
 * The rear camera, read for a QR code until one is found; the first text found closes the
 * camera and is handed on. "Kapat" (or Escape) closes it without a result.
 */
export function QrScanner({ onResult, onClose }: { onResult(text: string): void; onClose(): void }) {
  const { t } = useLocale();
  const video = useRef<HTMLVideoElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const [state, setState] = useState<ScannerState>({ kind: 'starting' });
  // The latest callbacks, so a re-render of the owner does not restart the camera.
  const handlers = useRef({ onResult, onClose });
  handlers.current = { onResult, onClose };

  useEffect(() => {
    let cancelled = false;
    let stream: MediaStream | null = null;
    let stopScan = () => {};
    const release = () => {
      stopScan();
      stream?.getTracks().forEach((track) => track.stop());
      stream = null;
    };
    void (async () => {
      // A decoder that cannot be loaded (offline, say) leaves pasting as the way.
      const detect = await qrDetector().catch(() => null);
      if (cancelled) return;
      if (detect === null) {
        setState({ kind: 'failed', message: { text: scannerTexts.unsupported } });
        return;
      }
      try {
        // No media devices at all (an engine without capture): there is no camera to open.
        if (!navigator.mediaDevices?.getUserMedia) throw new DOMException('no capture', 'NotFoundError');
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' }, audio: false });
        if (cancelled || video.current === null) {
          release();
          return;
        }
        video.current.srcObject = stream;
        await video.current.play();
      } catch (error) {
        release();
        if (!cancelled) setState({ kind: 'failed', message: { key: cameraErrorKey(error) } });
        return;
      }
      if (cancelled) return;
      setState({ kind: 'scanning' });
      const element = video.current;
      stopScan = scanUntilFound(
        () => detect(element),
        (text) => {
          release();
          handlers.current.onResult(text);
        },
      );
    })();
    return () => {
      cancelled = true;
      release();
    };
  }, []);

  useEffect(() => closeButton.current?.focus(), []);

  return (
    <div
      className="qr-scanner"
      data-scanner={state.kind}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        // Escape closes the camera, not the sheet around it.
        event.stopPropagation();
        onClose();
      }}
    >
      {state.kind !== 'failed' && (
        <video ref={video} className="qr-scanner__view" muted playsInline aria-label={t('scanner.view')} aria-busy={state.kind === 'starting'} />
      )}
      {state.kind === 'failed' && (
        <p className="qr-scanner__error" role="alert">
          {'key' in state.message ? t(state.message.key) : state.message.text}
        </p>
      )}
      <button ref={closeButton} type="button" className="qr-scanner__close" onClick={onClose}>
        {scannerTexts.close}
      </button>
    </div>
  );
}
