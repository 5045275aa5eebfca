import { lazy, Suspense, useId, useRef, useState, type ComponentType, type KeyboardEvent, type LazyExoticComponent, type ReactNode } from 'react';
import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import { isRtl, tabIndexForKey } from '../common/tabKeys';
import { featureTabs, type ShellTab, type ShellTabProps } from './shellTabs';

const chatsTab = 'chats';
const screens = new Map<string, LazyExoticComponent<ComponentType<ShellTabProps>>>();

function screenOf(tab: ShellTab) {
  let screen = screens.get(tab.id);
  if (!screen) {
    screen = lazy(tab.load);
    screens.set(tab.id, screen);
  }
  return screen;
}

/**
 * The list pane's tabs: the chats first, then each feature area's tab. The chats stay mounted while
 * another tab shows, so the list keeps its place; a feature tab's screen loads when first chosen.
 */
export function ListPaneTabs({ session, chats, tabs = featureTabs }: { session: Session; chats: ReactNode; tabs?: readonly ShellTab[] }) {
  const { t } = useLocale();
  const id = useId();
  const [selected, setSelected] = useState(chatsTab);
  const buttons = useRef(new Map<string, HTMLButtonElement>());
  if (tabs.length === 0) return <>{chats}</>;

  const all = [{ id: chatsTab, labelKey: 'shell.chats' }, ...tabs];
  const choose = (tab: string) => {
    setSelected(tab);
    buttons.current.get(tab)?.focus();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabIndexForKey(event.key, all.findIndex((tab) => tab.id === selected), all.length, isRtl(event.currentTarget));
    if (index === null) return;
    event.preventDefault();
    choose(all[index]!.id);
  };
  const shown = tabs.find((tab) => tab.id === selected);
  const Screen = shown ? screenOf(shown) : null;
  return (
    <>
      <div className="segmented-tabs shell-tabs" role="tablist" aria-label={t('shell.tabsLabel')} onKeyDown={onKeyDown}>
        {all.map((tab) => (
          <button
            key={tab.id}
            ref={(element) => {
              if (element) buttons.current.set(tab.id, element);
              else buttons.current.delete(tab.id);
            }}
            type="button"
            role="tab"
            id={`${id}-${tab.id}`}
            className="segmented-tabs__tab shell-tabs__tab"
            data-shell-tab={tab.id}
            aria-selected={tab.id === selected}
            aria-controls={`${id}-panel-${tab.id}`}
            tabIndex={tab.id === selected ? 0 : -1}
            onClick={() => choose(tab.id)}
          >
            {t(tab.labelKey)}
          </button>
        ))}
      </div>
      <div className="shell-tabs__panel" role="tabpanel" id={`${id}-panel-${chatsTab}`} aria-labelledby={`${id}-${chatsTab}`} hidden={selected !== chatsTab}>
        {chats}
      </div>
      {Screen !== null && (
        <div className="shell-tabs__panel" role="tabpanel" id={`${id}-panel-${selected}`} aria-labelledby={`${id}-${selected}`} data-shell-panel={selected}>
          <Suspense
            fallback={
              <p className="shell-tabs__loading" role="status">
                <span className="spinner" aria-hidden="true" />
                {t('shell.tabLoading')}
              </p>
            }
          >
            <Screen session={session} />
          </Suspense>
        </div>
      )}
    </>
  );
}
