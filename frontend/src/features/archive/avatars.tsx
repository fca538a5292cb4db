// The name avatars of projects and chats: initials on the name's gradient (components/avatarGradient).
//
// Project initials: the name split at every single space, the first character of each piece
// (empty pieces add nothing), joined, upper-cased, cut to two characters ("New Project" → "NP").
// Zaza initial: the name's first character, upper-cased.

import { avatarGradient, joinClassNames } from "../../components";

export function projectInitials(name: string): string {
  return name
    .split(" ")
    .map((piece) => piece.charAt(0))
    .join("")
    .toUpperCase()
    .slice(0, 2);
}

export function zazaInitial(name: string): string {
  return name.charAt(0).toUpperCase();
}

export function ProjectAvatar({ name, className }: { name: string; className?: string }) {
  return (
    <div
      aria-hidden
      className={joinClassNames(
        "flex size-8 shrink-0 items-center justify-center rounded-md font-medium text-white",
        avatarGradient(name),
        className,
      )}
    >
      {projectInitials(name)}
    </div>
  );
}

export function ZazaAvatar({ name, className }: { name: string; className?: string }) {
  return (
    <div
      aria-hidden
      className={joinClassNames(
        "flex size-6 shrink-0 items-center justify-center rounded-md text-xs font-medium text-white",
        avatarGradient(name),
        className,
      )}
    >
      {zazaInitial(name)}
    </div>
  );
}
