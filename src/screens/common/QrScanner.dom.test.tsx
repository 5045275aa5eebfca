// @vitest-environment jsdom
import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInEnglish } from './testing/forms';
import { QrScanner } from './QrScanner';

const linkText = 'tavu://link?id=x&s=y';

function fakeCamera(open: () => Promise<MediaStream>) {
  const getUserMedia = vi.fn(open);
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });
  return getUserMedia;
}

function liveStream() {
  const track = { stop: vi.fn() };
  return { stream: { getTracks: () => [track] } as unknown as MediaStream, track };
}

/** A platform detector that answers the given values in turn, then nothing. */
function fakeDetector(answers: (string | null)[], formats = ['qr_code']) {
  const detect = vi.fn(async () => {
    const next = answers.shift() ?? null;
    return next === null ? [] : [{ rawValue: next }];
  });
  class Detector {
    static getSupportedFormats = async () => formats;
    detect = detect;
  }
  vi.stubGlobal('BarcodeDetector', Detector);
  return detect;
}

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

async function mount(onResult = vi.fn(), onClose = vi.fn()) {
  const container = await renderInEnglish(<QrScanner onResult={onResult} onClose={onClose} />);
  await advance(0);
  return { container, onResult, onClose };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  // The page-side decoder needs a canvas, which this test environment lacks.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the QR scanner', () => {
  it('tries 400 ms after start, then every 250 ms, and hands on the first code once with the camera closed', async () => {
    const detect = fakeDetector([null, null, linkText, 'a later code']);
    const { track } = liveStream();
    fakeCamera(async () => ({ getTracks: () => [track] }) as unknown as MediaStream);
    const { onResult, container } = await mount();
    expect(container.querySelector('[data-scanner="scanning"] video')).not.toBeNull();

    await advance(399);
    expect(detect).not.toHaveBeenCalled();
    await advance(1);
    expect(detect).toHaveBeenCalledTimes(1);
    await advance(250);
    expect(detect).toHaveBeenCalledTimes(2);
    await advance(250);
    expect(onResult).toHaveBeenCalledWith(linkText);
    expect(track.stop).toHaveBeenCalled();

    await advance(2000);
    expect(detect).toHaveBeenCalledTimes(3);
    expect(onResult).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no camera', () => fakeCamera(async () => Promise.reject(new DOMException('Requested device not found', 'NotFoundError'))), 'No camera was found. Paste the code instead.'],
    ['an engine without capture', () => Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true }), 'No camera was found. Paste the code instead.'],
    ['a refused permission', () => fakeCamera(async () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'))), 'The camera is not allowed for this app. Allow it, or paste the code instead.'],
    ['a camera in use', () => fakeCamera(async () => Promise.reject(new DOMException('Could not start video source', 'NotReadableError'))), 'The camera is in use by another app. Close it, or paste the code instead.'],
    ['any other failure', () => fakeCamera(async () => Promise.reject(new Error('boom'))), 'The camera could not be opened. Paste the code instead.'],
  ])('with %s it says so in the interface language, never in the engine’s words', async (_case, install, message) => {
    fakeDetector([]);
    install();
    const { container } = await mount();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(container.querySelector('video')).toBeNull();
  });

  it.each([
    ['no platform detector', () => undefined],
    ['a platform detector without QR codes', () => fakeDetector([], ['ean_13'])],
  ])('with %s and no page-side decoder it says so and leaves the camera off', async (_case, install) => {
    install();
    const getUserMedia = fakeCamera(async () => liveStream().stream);
    const { container } = await mount();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(
      'Bu tarayıcı karekod taramayı desteklemiyor. Metni yapıştır veya telefondaki Tavu ile tara.',
    );
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it('closing stops the camera and the scanning; Escape closes without reaching the sheet around it', async () => {
    const detect = fakeDetector([]);
    const { stream, track } = liveStream();
    fakeCamera(async () => stream);
    const sheetKeys = vi.fn();
    function Sheet() {
      const [open, setOpen] = useState(true);
      return <div onKeyDown={sheetKeys}>{open && <QrScanner onResult={vi.fn()} onClose={() => setOpen(false)} />}</div>;
    }
    const container = await renderInEnglish(<Sheet />);
    await advance(500);
    expect(detect).toHaveBeenCalledTimes(1);

    const close = container.querySelector('button');
    expect(close?.textContent).toBe('Kapat');
    expect(document.activeElement).toBe(close);
    act(() => close?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(container.querySelector('.qr-scanner')).toBeNull();
    expect(sheetKeys).not.toHaveBeenCalled();
    expect(track.stop).toHaveBeenCalled();
    await advance(1000);
    expect(detect).toHaveBeenCalledTimes(1);
  });
});
