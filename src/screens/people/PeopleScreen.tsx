import { type FormEvent, type KeyboardEvent, useEffect, useId, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { errorText } from '../../lib/api/errors';
import { contactPickerOf, scanPhonebook } from '../../lib/people/phonebook';
import type { PeopleStore } from '../../lib/people/store';
import { peopleTexts } from '../../lib/people/texts';
import { searchText, type FoundUser } from '../../lib/people/userSearch';
import { useChat } from '../chats/ChatContext';
import { useLocale } from '../common/LocaleContext';
import { isRtl, tabIndexForKey } from '../common/tabKeys';
import { MyCode } from './MyCode';
import { PeopleSection, type RowActions } from './PersonRow';
import './people.css';

const sections = ['people.add', 'people.book', 'people.mine', 'people.find', 'people.code'] as const;
type Section = (typeof sections)[number];
const searchDelayMs = 180;

function usePeople(store: PeopleStore) {
  return useSyncExternalStore(store.subscribe, store.getState);
}

/** The People tab's screen: add by username or phone, the friends and requests, the user search and one's contact code. */
export function PeopleScreen({ people, self }: { people: PeopleStore; self: { id: string; username: string } }) {
  const { t } = useLocale();
  const chat = useChat();
  const id = useId();
  const [section, setSection] = useState<Section>('people.add');
  const [failure, setFailure] = useState<string | null>(null);
  const tabs = useRef(new Map<Section, HTMLButtonElement>());

  useEffect(() => {
    void people.loadFriends();
  }, [people]);

  const actions: RowActions = useMemo(
    () => ({
      message: async (person: FoundUser) => {
        const relation = await chat.store.startChat(person);
        if (relation) people.noteRelation(person, relation);
      },
      add: (person) => people.addFriend(person),
      accept: (person) => people.acceptFriend(person),
      decline: (person) => people.declineFriend(person),
      unblock: (person) => people.unblock(person.id),
      failed: setFailure,
    }),
    [chat, people],
  );

  const choose = (next: Section) => {
    setSection(next);
    setFailure(null);
    tabs.current.get(next)?.focus();
  };
  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabIndexForKey(event.key, sections.indexOf(section), sections.length, isRtl(event.currentTarget));
    if (index === null) return;
    event.preventDefault();
    choose(sections[index]!);
  };

  return (
    <div className="people" data-screen="people">
      <div className="people__sections" role="tablist" aria-label={t('people.title')} onKeyDown={onTabKey}>
        {sections.map((key) => (
          <button
            key={key}
            ref={(element) => {
              if (element) tabs.current.set(key, element);
              else tabs.current.delete(key);
            }}
            type="button"
            role="tab"
            id={`${id}-${key}`}
            aria-controls={`${id}-panel`}
            aria-selected={key === section}
            tabIndex={key === section ? 0 : -1}
            className="people__section-tab"
            data-people-section={key}
            onClick={() => choose(key)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <div className="people__panel" role="tabpanel" id={`${id}-panel`} aria-labelledby={`${id}-${section}`}>
        {failure !== null && (
          <p className="chat-dialog__error" role="alert">
            {failure}
          </p>
        )}
        {section === 'people.add' && <AddSection store={people} actions={actions} />}
        {section === 'people.book' && <BookSection store={people} actions={actions} />}
        {section === 'people.mine' && <MineSection store={people} actions={actions} />}
        {section === 'people.find' && <FindSection store={people} actions={actions} />}
        {section === 'people.code' && <MyCode store={people} self={self} />}
      </div>
    </div>
  );
}

function AddSection({ store, actions }: { store: PeopleStore; actions: RowActions }) {
  const { t } = useLocale();
  const { outgoing } = usePeople(store);
  const id = useId();
  const [handle, setHandle] = useState('');
  const [phone, setPhone] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const add = (text: string, clear: () => void) => (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    store
      .addByIdent(text)
      .then((relation) => relation !== null && clear())
      .catch((failure: unknown) => setError(errorText(failure, peopleTexts.addFailed)))
      .finally(() => setBusy(false));
  };

  return (
    <div className="people-add">
      <AddForm
        id={`${id}-handle`}
        name="people-handle"
        label={t('user.username')}
        placeholder={peopleTexts.handlePlaceholder}
        value={handle}
        onChange={setHandle}
        onSubmit={add(handle, () => setHandle(''))}
        action="add-handle"
        button={t('people.addHandle')}
        busy={busy}
      />
      <AddForm
        id={`${id}-phone`}
        name="people-phone"
        type="tel"
        label={peopleTexts.phone}
        placeholder={peopleTexts.phonePlaceholder}
        value={phone}
        onChange={setPhone}
        onSubmit={add(phone, () => setPhone(''))}
        action="add-phone"
        button={peopleTexts.addByPhone}
        busy={busy}
      />
      <p className="people__hint">{t('people.handleHelp')}</p>
      {error !== null && (
        <p className="chat-dialog__error" role="alert" data-error="add">
          {error}
        </p>
      )}
      <PeopleSection section="outgoing" title={peopleTexts.outgoing} people={outgoing} actions={actions} />
    </div>
  );
}

/** One way to add someone: a labelled field and its button. */
function AddForm(props: {
  id: string;
  name: string;
  type?: 'tel';
  label: string;
  placeholder: string;
  value: string;
  onChange(value: string): void;
  onSubmit(event: FormEvent): void;
  action: string;
  button: string;
  busy: boolean;
}) {
  return (
    <form className="people-add__form" onSubmit={props.onSubmit}>
      <div className="chat-field">
        <label htmlFor={props.id}>{props.label}</label>
        <input
          id={props.id}
          className="chat-field__input"
          name={props.name}
          type={props.type}
          autoComplete="off"
          placeholder={props.placeholder}
          value={props.value}
          onChange={(event) => props.onChange(event.target.value)}
        />
      </div>
      <button type="submit" className="chat-button" data-action={props.action} disabled={props.busy}>
        {props.button}
      </button>
    </form>
  );
}

/** The phonebook scan: numbers from the platform's contact picker, looked up and forgotten. */
function BookSection({ store, actions }: { store: PeopleStore; actions: RowActions }) {
  const [busy, setBusy] = useState(false);
  const [found, setFound] = useState<FoundUser[]>([]);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const scan = () => {
    setBusy(true);
    setMessage(null);
    scanPhonebook(contactPickerOf(navigator), (phones) => store.lookupPhones(phones))
      .then((outcome) => {
        setFound('people' in outcome ? outcome.people : []);
        if ('message' in outcome) setMessage({ text: outcome.message, error: false });
      })
      .catch((failure: unknown) => {
        setFound([]);
        setMessage({ text: errorText(failure, peopleTexts.phonebookFailed), error: true });
      })
      .finally(() => setBusy(false));
  };
  return (
    <div className="people-book">
      <button type="button" className="chat-button" data-action="scan-phonebook" disabled={busy} onClick={scan}>
        {busy ? peopleTexts.scanning : peopleTexts.scanPhonebook}
      </button>
      <p className="people__hint">{peopleTexts.phonebookHint}</p>
      {message !== null && (
        <p className={message.error ? 'chat-dialog__error' : 'people__hint'} role={message.error ? 'alert' : 'status'} data-state="phonebook">
          {message.text}
        </p>
      )}
      <PeopleSection section="phonebook" title={peopleTexts.people} people={found} actions={actions} />
    </div>
  );
}

function MineSection({ store, actions }: { store: PeopleStore; actions: RowActions }) {
  const { t } = useLocale();
  const { friends, incoming, blocked, loaded } = usePeople(store);
  if (!loaded) {
    return <div className="spinner" role="status" aria-label={t('shell.tabLoading')} />;
  }
  return (
    <>
      <PeopleSection section="incoming" title={peopleTexts.incoming} people={incoming} actions={actions} />
      <PeopleSection section="friends" title={peopleTexts.friends} people={friends} actions={actions} />
      {friends.length === 0 && incoming.length === 0 && (
        <p className="people__empty" data-state="no-friends">
          {t('people.noFriends')}
        </p>
      )}
      <PeopleSection section="blocked" title={peopleTexts.blocked} people={blocked} actions={actions} blocked />
    </>
  );
}

function FindSection({ store, actions }: { store: PeopleStore; actions: RowActions }) {
  const { t } = useLocale();
  const { searchHits, query } = usePeople(store);
  const id = useId();
  const [typed, setTyped] = useState(query);
  const [answered, setAnswered] = useState(query);

  useEffect(() => {
    const timer = setTimeout(() => {
      void store.search(typed).then(() => setAnswered(typed));
    }, searchDelayMs);
    return () => clearTimeout(timer);
  }, [store, typed]);

  const matched = searchHits.length > 0;
  const settled = answered === typed && typed === query;
  return (
    <div className="people-find">
      <div className="chat-field">
        <label htmlFor={id} className="visually-hidden">
          {t('people.identPh')}
        </label>
        <input
          id={id}
          className="chat-field__input"
          name="people-search"
          type="search"
          autoComplete="off"
          placeholder={t('people.identPh')}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
        />
      </div>
      <div aria-live="polite">
        <PeopleSection section="people" title={peopleTexts.people} people={searchHits} actions={actions} />
        {!matched && settled && searchText(typed).length >= 2 && <p className="people__empty">{peopleTexts.noMatch}</p>}
      </div>
    </div>
  );
}
