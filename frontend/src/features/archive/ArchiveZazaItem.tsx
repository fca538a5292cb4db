// A chat row of the archive's project tree and search results: avatar, name (bold when active)
// and the star mark; a click selects the chat in the archive. Its context menu's "Delete" only
// keeps the click from selecting the row.

import { Trash2 } from "lucide-react";
import { StarIcon as FilledStarIcon } from "@heroicons/react/24/solid";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger, joinClassNames } from "../../components";
import type { Zaza } from "../../types/rows";
import { ZazaAvatar } from "../sidebar";

export function ArchiveZazaItem({ zaza, active, onSelectZaza }: { zaza: Zaza; active: boolean; onSelectZaza: (zazaId: string) => void }) {
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          role="button"
          tabIndex={0}
          data-zaza-id={zaza.id}
          aria-current={active || undefined}
          onClick={() => onSelectZaza(zaza.id)}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === " ") onSelectZaza(zaza.id);
          }}
          className={joinClassNames(
            "flex cursor-pointer items-center gap-2 rounded-md p-2 transition-colors duration-200",
            active ? "bg-slate-200/65 text-slate-900 dark:bg-slate-700 dark:text-white" : "hover:bg-slate-500/10",
          )}
        >
          <ZazaAvatar name={zaza.name} />
          <span className={joinClassNames("min-w-0 flex-1 truncate text-sm", active && "font-bold")}>{zaza.name}</span>
          {zaza.star && (
            <span title="Starred Zaza" className="ml-auto">
              <FilledStarIcon className="size-3.5 text-yellow-400" />
            </span>
          )}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent className="w-48">
        <ContextMenuItem variant="destructive" onClick={(e) => e.stopPropagation()}>
          <Trash2 size={16} className="text-red-500" />
          Delete
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}
