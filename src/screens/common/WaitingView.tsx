import { useLocale } from './LocaleContext';

/** Shown while the session is restored and while a screen's code loads. */
export function WaitingView() {
  const { t } = useLocale();
  return (
    <main className="screen screen--center" aria-busy="true">
      <img className="screen__mark" src="/icons/tavu.svg" alt="" width={72} height={72} />
      <h1 className="screen__title">Tavu</h1>
      <div className="spinner" role="progressbar" aria-label={t('boot.session')} />
      <p className="screen__dim">{t('boot.session')}</p>
    </main>
  );
}
