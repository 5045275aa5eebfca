import { useLocale } from '../common/LocaleContext';

/** Shown over the main screen while the account has no username and password yet. */
export default function SetupAccount() {
  const { t } = useLocale();
  return (
    <div className="overlay" role="dialog" aria-modal="true" aria-labelledby="setup-title" data-screen="setup">
      <section className="placeholder">
        <h2 id="setup-title" className="placeholder__title">
          {t('placeholder.title')}
        </h2>
        <p className="placeholder__text">{t('placeholder.setup')}</p>
      </section>
    </div>
  );
}
