import { describe, expect, it } from 'vitest';
import { parsePhoneConfig } from './phoneConfig';

describe('phone configuration', () => {
  it.each([
    ['the service path', { ok: true, site_key: '', provider: 'sms', voice_supported: true }, { siteKey: '', firebase: false, voice: true }],
    ['the service path with a robot check', { ok: true, site_key: ' site ', provider: 'sms', voice_supported: false }, { siteKey: 'site', firebase: false, voice: false }],
    ['the Firebase path', { ok: true, site_key: 'site', provider: 'firebase', voice_supported: true }, { siteKey: 'site', firebase: true, voice: false }],
    ['voice only when it is said to be true', { ok: true, site_key: '', provider: 'sms', voice_supported: 'yes' }, { siteKey: '', firebase: false, voice: false }],
    ['"firebase" with an empty site key', { ok: true, site_key: '  ', provider: 'firebase', voice_supported: false }, null],
    ['not ok', { ok: false, site_key: '', provider: 'sms' }, null],
    ['no site key field', { ok: true, provider: 'sms' }, null],
    ['an empty provider', { ok: true, site_key: '', provider: '' }, null],
    ['no object at all', 'ok', null],
  ])('%s', (_case, answer, config) => {
    expect(parsePhoneConfig(answer, 'api-key')).toEqual(config);
  });

  it('counts the Firebase path as failed in a build without a Firebase key', () => {
    expect(parsePhoneConfig({ ok: true, site_key: 'site', provider: 'firebase' }, '')).toBeNull();
    expect(parsePhoneConfig({ ok: true, site_key: '', provider: 'sms' }, '')).not.toBeNull();
  });
});
