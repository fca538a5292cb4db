// One project of the sidebar: a row that expands and collapses the project's chats, with a
// context menu to star, rename or delete it. Whether it is expanded is its own local flag: it
// starts open exactly when the project holds the active chat at the moment the item is first
// shown, and afterwards only the user's clicks change it.

import { useState, type MouseEvent } from "react";
import { ChevronDownIcon, ChevronRightIcon, CirclePlusIcon, PencilIcon, StarIcon, StarOffIcon, Trash2Icon } from "lucide-react";
import { StarIcon as FilledStarIcon } from "@heroicons/react/24/solid";
import { Collapse, ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger, avatarGradient, joinClassNames } from "../../components";
import { dataSelectors } from "../../stores/dataSelectors";
import { settingsStore } from "../../stores/settingsStore";
import type { Project } from "../../types/rows";
import { sidebarActions } from "./sidebarActions";
import { projectInitials, startsExpanded } from "./sidebarRules";
import { ZazaItem } from "./ZazaItem";

export function ProjectAvatar({ name }: { name: string }) {
  return (
    <div
      className={joinClassNames(
        "flex size-8 shrink-0 items-center justify-center rounded-md font-medium text-white",
        avatarGradient(name),
      )}
    >
      {projectInitials(name)}
    </div>
  );
}

function entry(action: () => void) {
  return (e: MouseEvent | Event) => {
    e.stopPropagation();
    action();
  };
}

export function ProjectItem({ project }: { project: Project }) {
  const chats = dataSelectors.getVisibleChatsByProjectId(project.id);
  const activeZazaId = settingsStore((s) => s.activeZazaId);
  const [expanded, setExpanded] = useState(() => startsExpanded(chats, activeZazaId));
  const toggle = () => setExpanded((open) => !open);
  const Chevron = expanded ? ChevronDownIcon : ChevronRightIcon;

  return (
    <div data-view="ProjectItem" data-project-id={project.id} data-expanded={expanded}>
      <ContextMenu>
        <ContextMenuTrigger asChild>
          <div
            role="button"
            tabIndex={0}
            aria-expanded={expanded}
            className="flex cursor-pointer items-center gap-2 rounded-md p-2 hover:bg-white/5"
            onClick={toggle}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                toggle();
              }
            }}
          >
            <Chevron className="size-4 shrink-0 text-gray-500" />
            <ProjectAvatar name={project.name} />
            <span className="min-w-0 flex-1 truncate font-medium">{project.name}</span>
            {project.star && (
              <span title="Starred Project" className="shrink-0">
                <FilledStarIcon className="size-4 text-yellow-400" />
              </span>
            )}
          </div>
        </ContextMenuTrigger>
        <ContextMenuContent className="w-48">
          <ContextMenuItem onClick={entry(() => void sidebarActions.toggleProjectStar(project))}>
            {project.star ? <StarOffIcon className="size-4" /> : <StarIcon className="size-4" />}
            {project.star ? "Unstar" : "Star"}
          </ContextMenuItem>
          <ContextMenuItem onClick={entry(() => sidebarActions.renameProject(project.id))}>
            <PencilIcon className="size-4" />
            Rename
          </ContextMenuItem>
          <ContextMenuItem variant="destructive" onClick={entry(() => void sidebarActions.deleteProject(project.id))}>
            <Trash2Icon className="size-4" />
            Delete
          </ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>

      <Collapse open={expanded}>
        <div className="mr-2 ml-9 flex flex-col gap-1 pt-1">
          {chats.map((zaza) => (
            <ZazaItem key={zaza.id} zaza={zaza} active={zaza.id === activeZazaId} />
          ))}
          <button
            type="button"
            className="flex w-full items-center justify-center gap-2 rounded-md bg-slate-200 px-3 py-2 text-sm font-medium text-slate-800 transition-colors hover:bg-slate-300 dark:bg-slate-800 dark:text-slate-100 dark:hover:bg-slate-700"
            onClick={() => void sidebarActions.newZaza(project.id)}
          >
            <CirclePlusIcon className="size-4" />
            New Zaza
          </button>
        </div>
      </Collapse>
    </div>
  );
}
