import { useState, type ReactNode } from 'react';
import { errorText } from '../../lib/api/errors';
import { type FoundUser, relationOf } from '../../lib/people/userSearch';
import { peopleTexts } from '../../lib/people/texts';
import { Avatar } from '../chats/Avatar';

export interface RowActions {
  message(person: FoundUser): Promise<unknown>;
  add(person: FoundUser): Promise<unknown>;
  accept(person: FoundUser): Promise<unknown>;
  decline(person: FoundUser): Promise<unknown>;
  unblock(person: FoundUser): Promise<unknown>;
  /** Where a failed action is told. */
  failed(text: string): void;
}

function ActionButton({ action, quiet, label, run }: { action: string; quiet?: boolean; label: string; run(): Promise<unknown> }) {
  const [busy, setBusy] = useState(false);
  return (
    <button
      type="button"
      className={`chat-button chat-button--small${quiet ? ' chat-button--quiet' : ''}`}
      data-action={action}
      disabled={busy}
      aria-busy={busy}
      onClick={() => {
        setBusy(true);
        run().finally(() => setBusy(false));
      }}
    >
      {label}
    </button>
  );
}

/** One person with the actions their relation allows; a blocked person only offers to lift the block. */
export function PersonRow({ person, actions, blocked = false }: { person: FoundUser; actions: RowActions; blocked?: boolean }) {
  const relation = relationOf(person);
  const name = person.display_name || person.username;
  const act = (action: (p: FoundUser) => Promise<unknown>, fallback: string) => () =>
    action(person).catch((error: unknown) => actions.failed(errorText(error, fallback)));
  let buttons: ReactNode;
  if (blocked) {
    buttons = <ActionButton action="unblock" quiet label={peopleTexts.unblock} run={act(actions.unblock, peopleTexts.unblockFailed)} />;
  } else if (relation === 'incoming') {
    buttons = (
      <>
        <ActionButton action="accept" label={peopleTexts.accept} run={act(actions.accept, peopleTexts.actionFailed)} />
        <ActionButton action="decline" quiet label={peopleTexts.decline} run={act(actions.decline, peopleTexts.actionFailed)} />
      </>
    );
  } else {
    buttons = (
      <>
        <ActionButton action="message" label={peopleTexts.message} run={act(actions.message, peopleTexts.actionFailed)} />
        {relation === 'none' && <ActionButton action="add" quiet label={peopleTexts.add} run={act(actions.add, peopleTexts.requestFailed)} />}
        {relation === 'outgoing' && (
          <span className="people-row__sent" data-state="request-sent">
            {peopleTexts.requestSent}
          </span>
        )}
      </>
    );
  }
  return (
    <li className="found__row" data-user-id={person.id} data-relation={blocked ? 'blocked' : relation}>
      <Avatar name={name} colour={person.avatar_color} size={38} />
      <span className="found__names">
        <span className="found__name" dir="auto">
          {name}
        </span>
        <span className="found__username">@{person.username}</span>
      </span>
      <span className="people-row__actions">{buttons}</span>
    </li>
  );
}

/** A titled list of people; nothing when the list is empty. */
export function PeopleSection({ title, people, actions, blocked, section }: { title: string; people: readonly FoundUser[]; actions: RowActions; blocked?: boolean; section: string }) {
  if (people.length === 0) return null;
  return (
    <section className="people-section" data-section={section} aria-label={title}>
      <h3 className="people-section__title">{title}</h3>
      <ul className="found__list">
        {people.map((person) => (
          <PersonRow key={person.id} person={person} actions={actions} blocked={blocked ?? false} />
        ))}
      </ul>
    </section>
  );
}
