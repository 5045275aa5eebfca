// @vitest-environment jsdom
import { act, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { fakeService } from '../../lib/session/testing/fakeService';
import { settle } from '../../testing/render';
import { renderInEnglish, typeInto } from '../common/testing/forms';
import { EmailCodeFields } from './EmailCodeFields';

const notices = { sent: (devCode: string) => `sent ${devCode}`, mailed: 'mailed', failed: 'failed' };

function Form() {
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  return <EmailCodeFields formId="f" email={email} code={code} onEmail={setEmail} onCode={setCode} sendLabel="Send" notices={notices} />;
}

async function askFor(email: string) {
  installPlainBrowser();
  const container = await renderInEnglish(<Form />);
  const send = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Send');
  expect(send?.disabled).toBe(true);
  typeInto(container.querySelector('input[name="email"]'), email);
  act(() => send?.click());
  for (let i = 0; i < 5; i++) await settle();
  return container;
}

describe('the e-mail code fields', () => {
  it.each([
    { when: 'a test deployment answers the code', answer: { body: { ok: true, dev_code: '424242' } }, role: 'status', line: 'sent 424242', focused: 'email_code' },
    { when: 'the code is mailed', answer: { body: { ok: true } }, role: 'status', line: 'mailed', focused: 'email_code' },
    {
      when: 'the service refuses',
      answer: { status: 429, body: { error: { code: 'rate_limited', message: 'Too many codes.' } } },
      role: 'alert',
      line: 'Too many codes.',
      focused: null,
    },
    { when: 'the refusal has no message', answer: { status: 400, body: {} }, role: 'alert', line: 'failed', focused: null },
  ])('shows "$line" when $when', async ({ answer, role, line, focused }) => {
    const seen = fakeService({ 'POST /v1/auth/email/send': () => answer });
    const container = await askFor('  me@example.test ');
    expect(seen.map((r) => r.body)).toEqual([{ email: 'me@example.test' }]);
    expect(container.querySelector(`[role="${role}"]`)?.textContent).toBe(line);
    expect(document.activeElement?.getAttribute('name') ?? null).toBe(focused);
    expect([...container.querySelectorAll('button')].map((b) => [b.textContent, b.disabled])).toEqual([['Send', false]]);
  });
});
