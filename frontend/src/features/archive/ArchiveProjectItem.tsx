// A project of the archive's tree: the sidebar's project row with its star, rename and delete
// actions, expanding to the project's visible chats of the data store (a deleted chat is found
// only through the search). The actions write through the data store; the archive's snapshot
// keeps showing the old name and star until the archive is opened again.

import { useState } from "react";
import { ChevronDown, ChevronRight, Pencil, Star, StarOff, Trash2 } from "lucide-react";
import { StarIcon as FilledStarIcon } from "@heroicons/react/24/solid";
import { Collapse, ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from "../../components";
import { archiveStore } from "../../stores/archiveStore";
import { dataSelectors } from "../../stores/dataSelectors";
import type { Project } from "../../types/rows";
import { ProjectAvatar, sidebarActions, startsExpanded } from "../sidebar";
import { ArchiveZazaItem } from "./ArchiveZazaItem";

export function ArchiveProjectItem({ project, onSelectZaza }: { project: Project; onSelectZaza: (zazaId: string) => void }) {
  const chats = dataSelectors.getVisibleChatsByProjectId(project.id);
  const activeZazaId = archiveStore((s) => s.activeZazaId);
  const [expanded, setExpanded] = useState(() => startsExpanded(chats, activeZazaId));

  return (
    <div data-project-id={project.id}>
      <ContextMenu>
        <ContextMenuTrigger asChild>
          <div
            role="button"
            tabIndex={0}
            aria-expanded={expanded}
            onClick={() => setExpanded((v) => !v)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") setExpanded((v) => !v);
            }}
            className="flex cursor-pointer items-center gap-2 rounded-md p-2 hover:bg-white/10"
          >
            {expanded ? <ChevronDown size={16} className="text-gray-500" /> : <ChevronRight size={16} className="text-gray-500" />}
            <ProjectAvatar name={project.name} />
            <span className="min-w-0 flex-1 truncate font-medium">{project.name}</span>
            {project.star && (
              <span title="Starred Project">
                <FilledStarIcon className="size-4 text-yellow-400" />
              </span>
            )}
          </div>
        </ContextMenuTrigger>
        <ContextMenuContent className="w-48">
          <ContextMenuItem onClick={(e) => { e.stopPropagation(); void sidebarActions.toggleProjectStar(project); }}>
            {project.star ? <StarOff size={16} /> : <Star size={16} />}
            {project.star ? "Unstar" : "Star"}
          </ContextMenuItem>
          <ContextMenuItem onClick={(e) => { e.stopPropagation(); sidebarActions.renameProject(project.id); }}>
            <Pencil size={16} />
            Rename
          </ContextMenuItem>
          <ContextMenuItem variant="destructive" onClick={(e) => { e.stopPropagation(); void sidebarActions.deleteProject(project.id); }}>
            <Trash2 size={16} />
            Delete
          </ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>
      <Collapse open={expanded}>
        <div className="mr-2 ml-9 flex flex-col gap-1 py-1">
          {chats.map((c) => (
            <ArchiveZazaItem key={c.id} zaza={c} active={c.id === activeZazaId} onSelectZaza={onSelectZaza} />
          ))}
        </div>
      </Collapse>
    </div>
  );
}
