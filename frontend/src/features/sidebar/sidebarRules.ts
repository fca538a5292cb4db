// The sidebar's small rules, kept apart from its views so they can be tested on their own:
// the fixed texts of its header, the avatars' letters, and whether a project starts expanded.

/** The two fixed lines beside the logo. */
export const APP_NAME = "Tovrin Zaza";
export const VERSION_LINE = "Version 1.0.0";

/** Names and system message the sidebar gives what it creates. */
export const NEW_PROJECT_NAME = "New Project";
export const NEW_ZAZA_NAME = "New Zaza";
export const NEW_ZAZA_SYSTEM_MESSAGE = "You are a helpful assistant";

/**
 * The project's initials: the first character of each piece of the name split at every single
 * space (empty pieces, from doubled, leading or trailing spaces, add nothing), upper-cased and
 * cut to two characters. "New Project" gives "NP", "a  b c" gives "AB".
 */
export function projectInitials(name: string): string {
  const initials = name
    .split(" ")
    .map(firstCharacter)
    .join("")
    .toUpperCase();
  return [...initials].slice(0, 2).join("");
}

/** The chat's initial: the name's first character upper-cased ("" for an empty name). */
export function zazaInitial(name: string): string {
  return firstCharacter(name).toUpperCase();
}

/** The first character by code point, so a name opening with an emoji keeps it whole. */
function firstCharacter(text: string): string {
  const first = text.codePointAt(0);
  return first === undefined ? "" : String.fromCodePoint(first);
}

/** A project item starts expanded exactly when its visible chats hold the active chat. */
export function startsExpanded(visibleChats: ReadonlyArray<{ id: string }>, activeZazaId: string | null): boolean {
  return activeZazaId !== null && visibleChats.some((c) => c.id === activeZazaId);
}
