// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { callRig, frame, outgoing, type RigOptions, testSession } from '../../lib/calls/testing';
import { render, settle } from '../../testing/render';
import { LocaleProvider } from '../common/LocaleContext';
import { builtInLocale } from '../common/testing/forms';
import { CallScreen } from './CallScreen';

const device = (kind: MediaDeviceKind, deviceId: string, label = '') => ({ kind, deviceId, label, groupId: '' });

async function mount(options: RigOptions = {}, lang = 'en') {
  const rig = callRig(options);
  const opener = document.createElement('button');
  document.body.append(opener);
  opener.focus();
  onTestFinished(() => opener.remove());
  const container = await render(
    <LocaleProvider store={builtInLocale(lang)}>
      <CallScreen calls={rig.calls} session={testSession} />
    </LocaleProvider>,
  );
  const q = (selector: string) => container.querySelector<HTMLElement>(selector);
  return { rig, container, q, status: () => q('[data-call-status]')!.textContent, opener };
}

function ring(rig: ReturnType<typeof callRig>, media = 'video') {
  act(() => rig.calls.onSignal(frame('call.invite', { call_id: 'in-1', conversation_id: 'c', media, sdp: 'v=0\r\n', caller_id: 'u2', caller_name: 'deniz' })));
}

describe('call screen', () => {
  it.each([
    ['video', 'en', 'Video call'],
    ['audio', 'en', 'Voice call'],
    ['video', 'tr', 'Görüntülü arama'],
  ])('an incoming %s call in %s reads its kind and focuses Accept', async (media, lang, text) => {
    const { rig, q, status } = await mount({}, lang);
    ring(rig, media);
    await settle();
    expect(status()).toBe(text);
    expect(document.activeElement).toBe(q('[data-call-action="accept"]'));
    expect(q('[data-call-action="reject"]')).not.toBeNull();
    expect(q('[role="dialog"]')!.getAttribute('aria-labelledby')).toBe('call-title');
    expect(q('#call-title')!.textContent).toBe('deniz');
  });

  it('after Accept it reads Connecting until the call is active, then the elapsed time', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    const { rig, q, status } = await mount({ holdMedia: true });
    ring(rig);
    await settle();
    act(() => q('[data-call-action="accept"]')!.click());
    expect(status()).toBe('Connecting…');
    expect(q('[data-call-action="accept"]')).toHaveProperty('disabled', true);
    await settle();
    await act(async () => rig.releaseMedia!());
    await settle();
    expect(rig.calls.state.phase).toBe('active');
    act(() => void vi.advanceTimersByTime(75_000));
    expect(status()).toBe('1:15');
    expect(document.activeElement).toBe(q('[data-call-action="microphone"]'));
    vi.useRealTimers();
  });

  it('an outgoing call reads Calling and its error wins over the status', async () => {
    const { rig, status, q } = await mount();
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    expect(status()).toBe('Calling…');
    expect(q('[data-call-status]')!.getAttribute('aria-live')).toBe('polite');
    act(() => rig.calls.store.update({ error: 'Karşı taraf meşgul' }));
    expect(status()).toBe('Karşı taraf meşgul');
    expect(q('[data-call-status]')!.getAttribute('aria-live')).toBe('assertive');
  });

  it.each([
    ['one microphone: no chooser', [device('audioinput', 'm1', 'Mic')], false],
    ['two microphones: a chooser', [device('audioinput', 'm1', 'Mic'), device('audioinput', 'm2', 'USB')], true],
  ])('%s', async (_name, devices, shown) => {
    const { rig, q } = await mount({ devices });
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    await settle();
    expect(q('[data-call-action="choose-microphone"]') !== null).toBe(shown);
  });

  it('the speaker list names an unlabelled default, selects the choice, and Escape returns the focus', async () => {
    const { rig, q } = await mount({ devices: [device('audiooutput', 'default'), device('audiooutput', 'x9')] });
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    await settle();
    const opener = q('[data-call-action="output"]')!;
    act(() => opener.click());
    const options = Array.from(q('[data-call-list="output"]')!.querySelectorAll('[role="option"]'));
    expect(options.map((o) => [o.textContent, o.getAttribute('aria-selected')])).toEqual([
      ['System default', 'true'],
      ['Speaker 2', 'false'],
    ]);
    act(() => (options[1] as HTMLElement).click());
    expect(rig.calls.state.selectedAudioOutputId).toBe('x9');
    expect(q('[data-call-list="output"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
    act(() => opener.click());
    act(() => void q('[data-call-list="output"]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(q('[data-call-list="output"]')).toBeNull();
  });

  it('with no speakers known the list offers the system default', async () => {
    const { rig, q } = await mount();
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    act(() => q('[data-call-action="output"]')!.click());
    expect(q('[data-call-list="output"]')!.textContent).toBe('System default');
  });

  it('Tab from the last button wraps to the first, Shift+Tab from the first to the last', async () => {
    const { rig, container } = await mount();
    ring(rig);
    await settle();
    const items = Array.from(container.querySelectorAll<HTMLElement>('button:not([disabled]), [tabindex]:not([tabindex="-1"])'));
    const first = items[0]!;
    const last = items.at(-1)!;
    last.focus();
    act(() => void last.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true })));
    expect(document.activeElement).toBe(first);
    act(() => void first.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true, cancelable: true })));
    expect(document.activeElement).toBe(last);
  });

  it('the small picture swaps on Enter and its label follows what it shows', async () => {
    const { rig, q } = await mount();
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    const pip = q('[data-call-pip]')!;
    expect(pip.getAttribute('aria-label')).toBe('Show yourself large');
    act(() => void pip.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(q('[data-call-pip]')!.getAttribute('aria-label')).toBe('Show the other person large');
    expect(q('[data-call-large]')!.getAttribute('data-call-large')).toBe('local');
  });

  it('the peer initial shows until the peer sends video', async () => {
    const { rig, container } = await mount();
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    expect(container.querySelector('.call-screen__initial')!.textContent).toBe('A');
  });

  it('ending the call gives the focus back to where it was', async () => {
    const { rig, opener } = await mount();
    ring(rig);
    await settle();
    expect(document.activeElement).not.toBe(opener);
    act(() => rig.calls.reject());
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    expect(document.activeElement).toBe(opener);
  });
});
