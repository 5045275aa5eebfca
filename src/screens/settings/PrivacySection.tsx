import { useEffect, useId, useRef, useState } from 'react';
import { errorText } from '../../lib/api/errors';
import {
  audiences,
  changePrivacy,
  defaultDisappearChoices,
  defaultSecretOn,
  loadPrivacy,
  setDefaultSecret,
  type Audience,
  type AudienceField,
  type FlagField,
  type PrivacySettings,
} from '../../lib/privacy/settings';
import { apiFor } from '../../lib/session/apiFor';
import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import { ChoiceGroup, SwitchRow } from './SettingsControls';
import { defaultDisappearLabels, settingsTexts } from './settingsTexts';
import { StatusLine, type Status } from './StatusLine';

/** The account's privacy choices; nothing is shown until the service has answered them. */
export function PrivacySection({ session }: { session: Session }) {
  const { t } = useLocale();
  const id = useId();
  const [settings, setSettings] = useState<PrivacySettings | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    loadPrivacy(apiFor(session)).then(
      (answer) => {
        if (mounted.current) setSettings(answer);
      },
      // Settings that do not load leave the section hidden.
      () => undefined,
    );
    return () => {
      mounted.current = false;
    };
  }, [session]);

  if (settings === null) return null;

  const change = async (field: PrivacySettings) => {
    setBusy(true);
    setStatus(null);
    try {
      const answer = await changePrivacy(apiFor(session), field);
      if (!mounted.current) return;
      setSettings(answer);
      setStatus({ text: t('privacy.saved'), error: false });
    } catch (error) {
      if (mounted.current) setStatus({ text: errorText(error, settingsTexts.privacyFailed), error: true });
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const audienceChoices = audiences.map((value: Audience) => ({ value, label: t(`privacy.${value}`) }));
  const audience = (field: AudienceField, legend: string) =>
    settings[field] !== undefined && (
      <ChoiceGroup
        legend={legend}
        name={field}
        choices={audienceChoices}
        value={settings[field]}
        disabled={busy}
        onChange={(value) => void change({ [field]: value })}
      />
    );
  const flag = (field: FlagField, label: string, hint?: string) =>
    settings[field] !== undefined && (
      <SwitchRow name={field} label={label} hint={hint} checked={settings[field]} disabled={busy} onChange={(on) => void change({ [field]: on })} />
    );

  return (
    <section className="settings-section" aria-labelledby={`${id}-title`} aria-busy={busy} data-section="privacy">
      <h3 id={`${id}-title`} className="settings-section__title">
        {t('me.privacy')}
      </h3>
      {audience('last_seen', t('privacy.lastSeen'))}
      {audience('profile_photo', t('privacy.photo'))}
      {audience('group_invites', settingsTexts.privacyGroupInvites)}
      {audience('calls', settingsTexts.privacyCalls)}
      {settings.default_disappear_sec !== undefined && (
        <ChoiceGroup
          legend={settingsTexts.privacyDefaultDisappear}
          name="default_disappear_sec"
          choices={defaultDisappearChoices.map((value) => ({ value, label: defaultDisappearLabels[value] }))}
          value={settings.default_disappear_sec}
          disabled={busy}
          onChange={(value) => void change({ default_disappear_sec: value })}
        />
      )}
      <SwitchRow
        name="default_secret_chats"
        label={settingsTexts.privacyDefaultSecret}
        checked={settings.default_secret_chats ?? defaultSecretOn()}
        disabled={busy}
        onChange={(on) => {
          // This device follows at once; the account's choice comes back with the answer.
          setDefaultSecret(on);
          void change({ default_secret_chats: on });
        }}
      />
      {flag('read_receipts', t('privacy.readReceipts'))}
      {flag('typing', t('privacy.typing'))}
      {flag('find_by_phone', t('privacy.findPhone'))}
      {flag('find_by_username', t('privacy.findUser'), t('privacy.findUserHelp'))}
      <StatusLine id={`${id}-status`} status={status} />
    </section>
  );
}
