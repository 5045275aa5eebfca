import { useLocale } from '../common/LocaleContext';
import { Placeholder } from '../common/Placeholder';

export default function AdminForbidden() {
  const { t } = useLocale();
  return <Placeholder screen="admin-forbidden" text={t('placeholder.admin')} />;
}
