import type { ReactNode } from 'react';
import { useLocale } from './LocaleContext';

/** A screen that a later version builds: says plainly what is missing. */
export function Placeholder({ screen, text, children }: { screen: string; text: string; children?: ReactNode }) {
  const { t } = useLocale();
  return (
    <main className="screen screen--center" data-screen={screen}>
      <img className="screen__mark" src="/icons/tavu.svg" alt="" width={72} height={72} />
      <h1 className="screen__title">Tavu</h1>
      <section className="placeholder" aria-labelledby={`${screen}-title`}>
        <h2 id={`${screen}-title`} className="placeholder__title">
          {t('placeholder.title')}
        </h2>
        <p className="placeholder__text">{text}</p>
        {children}
      </section>
    </main>
  );
}
