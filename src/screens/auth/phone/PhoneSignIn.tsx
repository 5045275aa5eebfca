import { useEffect, useState } from 'react';
import { loadPhoneConfig, type PhoneConfig } from '../../../lib/phone/phoneConfig';
import { useLocale } from '../../common/LocaleContext';
import { PhoneForm } from './PhoneForm';
import './phone.css';

type ConfigState = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; config: PhoneConfig };

/** The phone tab: loads how this service sends codes, then offers the number form. */
export function PhoneSignIn() {
  const { t } = useLocale();
  const [state, setState] = useState<ConfigState>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let current = true;
    setState({ kind: 'loading' });
    void loadPhoneConfig().then((config) => {
      if (current) setState(config === null ? { kind: 'failed' } : { kind: 'ready', config });
    });
    return () => {
      current = false;
    };
  }, [attempt]);

  if (state.kind === 'ready') return <PhoneForm config={state.config} />;
  if (state.kind === 'loading') {
    return (
      <div className="phone-config" aria-busy="true">
        <span className="spinner" aria-hidden="true" />
      </div>
    );
  }
  return (
    <div className="phone-config phone-config--failed">
      <p className="auth-form__error" role="alert">
        {t('phone.configFailed')}
      </p>
      <button type="button" className="button button--quiet" onClick={() => setAttempt((n) => n + 1)}>
        {t('phone.captchaRetry')}
      </button>
    </div>
  );
}
