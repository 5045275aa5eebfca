// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { CallRecord } from '../../lib/calls/history';
import { callRig, outgoing, testSession } from '../../lib/calls/testing';
import { render, settle } from '../../testing/render';
import { LocaleProvider } from '../common/LocaleContext';
import { builtInLocale } from '../common/testing/forms';
import { CallsScreen } from './CallsScreen';

const today = new Date();
const at = (hours: number, minutes: number) => new Date(today.getFullYear(), today.getMonth(), today.getDate(), hours, minutes).toISOString();

async function mount(answers: unknown[]) {
  const rig = callRig();
  const history = vi.fn(async () => answers.shift() ?? { calls: [] });
  const chosen: CallRecord[] = [];
  const container = await render(
    <LocaleProvider store={builtInLocale('tr')}>
      <CallsScreen history={history} calls={rig.calls} sessionKey="me" callBack={(r) => chosen.push(r)} />
    </LocaleProvider>,
  );
  await settle();
  const rows = () => Array.from(container.querySelectorAll<HTMLElement>('[data-call-record]'));
  return { rig, container, history, chosen, rows };
}

describe('calls tab', () => {
  it('shows the empty state with no records', async () => {
    const { container } = await mount([{ calls: [] }]);
    expect(container.querySelector('[data-list-state="no-calls"]')!.textContent).toBe('Arama yokBir sohbetten sesli veya görüntülü arama başlatın.');
    expect(container.querySelector('h2')!.textContent).toBe('Aramalar');
  });

  it('lists rows with name, kind, label, time and icon; bad outcomes are marked', async () => {
    const { rows } = await mount([
      {
        calls: [
          { id: '1', conversation_id: 'c1', peer: { display_name: 'Ece', avatar_color: '#112233' }, media: 'video', status: 'ended', duration_sec: 75, created_at: at(0, 5) },
          { id: '2', conversation_id: 'c2', media: 'audio', status: 'missed', duration_sec: 0, created_at: at(0, 1) },
        ],
      },
    ]);
    const read = (row: HTMLElement) => [row.querySelector('.conv-row__name')!.textContent, row.querySelector('.conv-row__preview')!.textContent, row.querySelector('.conv-row__time')!.textContent, row.querySelector('[data-icon]')!.getAttribute('data-icon'), row.querySelector('.calls__name')!.getAttribute('data-bad')];
    expect(rows().map(read)).toEqual([
      ['Ece', 'Görüntülü · Bitti · 1:15', '00:05', 'video', 'false'],
      ['Kişi', 'Sesli · Cevapsız', '00:01', 'audio', 'true'],
    ]);
  });

  it('choosing a row calls back with that record', async () => {
    const { rows, chosen } = await mount([{ calls: [{ id: '1', conversation_id: 'c1', media: 'video', status: 'ended', duration_sec: 0, created_at: at(0, 0) }] }]);
    act(() => rows()[0]!.click());
    expect(chosen.map((r) => [r.conversation_id, r.media])).toEqual([['c1', 'video']]);
  });

  it('a failed read keeps the list; a call ending while shown reads it again', async () => {
    const first = { calls: [{ id: '1', conversation_id: 'c1', media: 'audio', status: 'ended', duration_sec: 0, created_at: at(0, 0) }] };
    const { rig, rows, history } = await mount([first]);
    expect(rows()).toHaveLength(1);
    history.mockImplementationOnce(() => Promise.reject(new Error('offline')));
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    act(() => rig.calls.hangup());
    await settle();
    expect(history).toHaveBeenCalledTimes(2);
    expect(rows()).toHaveLength(1);
    history.mockResolvedValueOnce({ calls: [...first.calls, { ...first.calls[0], id: '2' }] });
    await act(() => rig.calls.startOutgoing(testSession, outgoing));
    act(() => rig.calls.hangup());
    await settle();
    expect(rows()).toHaveLength(2);
  });
});
