// The left column of the main page: the header, the projects with their chats, and the buttons
// that create a project and lead to the MCP servers dialog and the archive. It holds no data of
// its own; it reads the stores and changes them through their actions (sidebarActions.ts).

import type { ReactNode } from "react";
import { useNavigate } from "react-router";
import { joinClassNames } from "../../components";
import { dataSelectors } from "../../stores/dataSelectors";
import { ProjectItem } from "./ProjectItem";
import { sidebarActions } from "./sidebarActions";
import { SidebarHeader } from "./SidebarHeader";

// The three gradient buttons of the lower area: they grow a little while hovered, shrink while
// pressed, and a faint white layer fades in over them while hovered.
function GradientButton({ gradient, onClick, children }: { gradient: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={joinClassNames(
        "group relative flex-1 overflow-hidden rounded-sm px-3 py-2 text-sm font-medium text-white",
        "transition-transform duration-150 ease-in-out hover:scale-[1.02] active:scale-[0.98]",
        gradient,
      )}
    >
      <span className="pointer-events-none absolute inset-0 bg-white/20 opacity-0 transition-opacity duration-150 group-hover:opacity-15" />
      <span className="relative">{children}</span>
    </button>
  );
}

export function Sidebar() {
  const projects = dataSelectors.getVisibleProjects();
  const navigate = useNavigate();

  return (
    <aside data-view="Sidebar" className="glass left-sidebar flex h-full w-72 flex-col p-4">
      <div className="scrollbar-container min-h-0 flex-1 overflow-y-auto">
        <SidebarHeader />
        <section className="mt-6">
          <div className="mb-2 flex items-center justify-between">
            <h2 className="text-xs tracking-wider text-gray-500 uppercase dark:text-gray-400">Projects</h2>
            <button
              type="button"
              title="Add Project"
              className="text-xs font-medium text-indigo-500 hover:text-indigo-400"
              onClick={() => void sidebarActions.newProject()}
            >
              Add
            </button>
          </div>
          <div className="flex flex-col gap-1">
            {projects.map((project) => (
              <ProjectItem key={project.id} project={project} />
            ))}
          </div>
        </section>
      </div>
      <div className="mt-4 flex flex-col gap-2 border-t border-gray-500/30 pt-4">
        <div className="flex">
          <GradientButton gradient="bg-gradient-to-r from-indigo-500 to-purple-500" onClick={() => void sidebarActions.newProject()}>
            New Project
          </GradientButton>
        </div>
        <div className="flex gap-2">
          <GradientButton
            gradient="bg-gradient-to-r from-orange-500 to-amber-500 dark:from-orange-600 dark:to-amber-600"
            onClick={sidebarActions.openMcpServers}
          >
            MCP
          </GradientButton>
          <GradientButton gradient="bg-gradient-to-r from-gray-500 to-gray-600" onClick={() => navigate("/archive")}>
            Archive
          </GradientButton>
        </div>
      </div>
    </aside>
  );
}
