// One chat row of an expanded project: avatar, name, a star when starred; a click selects the
// chat, the context menu stars, renames, clones or deletes it.

import type { MouseEvent } from "react";
import { CopyIcon, PencilIcon, StarIcon, StarOffIcon, Trash2Icon } from "lucide-react";
import { StarIcon as FilledStarIcon } from "@heroicons/react/24/solid";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger, avatarGradient, joinClassNames } from "../../components";
import type { Zaza } from "../../types/rows";
import { sidebarActions } from "./sidebarActions";
import { zazaInitial } from "./sidebarRules";

export function ZazaAvatar({ name }: { name: string }) {
  return (
    <div
      className={joinClassNames(
        "flex size-6 shrink-0 items-center justify-center rounded-md text-xs font-medium text-white",
        avatarGradient(name),
      )}
    >
      {zazaInitial(name)}
    </div>
  );
}

// Menu entries act on their own: the click must not reach the row beneath.
function entry(action: () => void) {
  return (e: MouseEvent | Event) => {
    e.stopPropagation();
    action();
  };
}

export function ZazaItem({ zaza, active }: { zaza: Zaza; active: boolean }) {
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          role="button"
          tabIndex={0}
          data-view="ZazaItem"
          data-zaza-id={zaza.id}
          data-active={active || undefined}
          className={joinClassNames(
            "flex cursor-pointer items-center gap-2 rounded-md p-2 transition-colors duration-200",
            active
              ? "bg-slate-200/65 text-slate-900 dark:bg-slate-700 dark:text-white"
              : "hover:bg-slate-500/10",
          )}
          onClick={() => sidebarActions.selectZaza(zaza.id)}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              sidebarActions.selectZaza(zaza.id);
            }
          }}
        >
          <ZazaAvatar name={zaza.name} />
          <span className={joinClassNames("min-w-0 flex-1 truncate text-sm", active && "font-bold")}>{zaza.name}</span>
          {zaza.star && (
            <span title="Starred Zaza" className="ml-auto shrink-0">
              <FilledStarIcon className="size-3.5 text-yellow-400" />
            </span>
          )}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent className="w-48">
        <ContextMenuItem onClick={entry(() => void sidebarActions.toggleZazaStar(zaza))}>
          {zaza.star ? <StarOffIcon className="size-4" /> : <StarIcon className="size-4" />}
          {zaza.star ? "Unstar" : "Star"}
        </ContextMenuItem>
        <ContextMenuItem onClick={entry(() => sidebarActions.renameZaza(zaza.id))}>
          <PencilIcon className="size-4" />
          Rename Zaza
        </ContextMenuItem>
        <ContextMenuItem onClick={entry(() => void sidebarActions.cloneZaza(zaza.id))}>
          <CopyIcon className="size-4" />
          Clone
        </ContextMenuItem>
        <ContextMenuItem variant="destructive" onClick={entry(() => void sidebarActions.deleteZaza(zaza.id))}>
          <Trash2Icon className="size-4" />
          Delete
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}
