// @vitest-environment jsdom
import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RealtimeStatus } from '../../lib/realtime/client';
import { render } from '../../testing/render';
import { LocaleProvider } from '../common/LocaleContext';
import { builtInLocale } from '../common/testing/forms';
import { OfflineBanner, offlineBannerDelayMs } from './OfflineBanner';

const english = 'Offline — reconnecting. You do not need to link a phone to call from the web.';


let visibility: DocumentVisibilityState = 'visible';

function setVisibility(next: DocumentVisibilityState): void {
  visibility = next;
  act(() => void document.dispatchEvent(new Event('visibilitychange')));
}

function advance(ms: number): void {
  act(() => void vi.advanceTimersByTime(ms));
}

/** The banner under a status that the test changes, and what it shows. */
async function mount(status: RealtimeStatus, lang = 'en') {
  let setStatus: (next: RealtimeStatus) => void = () => undefined;
  function Harness({ initial }: { initial: RealtimeStatus }) {
    const [current, set] = useState(initial);
    setStatus = set;
    return <OfflineBanner status={current} />;
  }
  const container = await render(
    <LocaleProvider store={builtInLocale(lang)}>
      <Harness initial={status} />
    </LocaleProvider>,
  );
  const region = container.querySelector('[role="status"]');
  return {
    region,
    text: () => region?.textContent ?? '',
    status: (next: RealtimeStatus) => act(() => setStatus(next)),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
});

afterEach(() => vi.useRealTimers());

describe('the offline banner', () => {
  it.each<RealtimeStatus>(['connecting', 'closed'])('shows after the page was visible for 5 s while %s, in a polite live region', async (status) => {
    const banner = await mount(status);
    expect(banner.region?.getAttribute('aria-live')).toBe('polite');
    advance(offlineBannerDelayMs - 1);
    expect(banner.text()).toBe('');
    advance(1);
    expect(banner.text()).toBe(english);
  });

  it('never shows while the connection is open, and hides at once when it opens', async () => {
    const banner = await mount('open');
    advance(60_000);
    expect(banner.text()).toBe('');
    banner.status('closed');
    advance(offlineBannerDelayMs);
    expect(banner.text()).toBe(english);
    banner.status('open');
    expect(banner.text()).toBe('');
  });

  it('keeps counting while the status flaps between connecting and closed', async () => {
    const banner = await mount('connecting');
    advance(3_000);
    banner.status('closed');
    advance(1_000);
    banner.status('connecting');
    advance(1_000);
    expect(banner.text()).toBe(english);
  });

  it('hides at once when the page is hidden and counts 5 s again once it is visible', async () => {
    const banner = await mount('closed');
    advance(offlineBannerDelayMs);
    setVisibility('hidden');
    expect(banner.text()).toBe('');
    advance(60_000);
    expect(banner.text()).toBe('');
    setVisibility('visible');
    advance(offlineBannerDelayMs - 1);
    expect(banner.text()).toBe('');
    advance(1);
    expect(banner.text()).toBe(english);
  });

  it('waits for the page to become visible when it starts hidden', async () => {
    visibility = 'hidden';
    const banner = await mount('closed');
    advance(60_000);
    expect(banner.text()).toBe('');
    setVisibility('visible');
    advance(offlineBannerDelayMs);
    expect(banner.text()).toBe(english);
  });

  it('speaks Turkish', async () => {
    const banner = await mount('closed', 'tr');
    advance(offlineBannerDelayMs);
    expect(banner.text()).toBe('Çevrimdışı — yeniden bağlanılıyor. Web’den arama yapmak için telefon bağlaman gerekmez.');
  });
});
