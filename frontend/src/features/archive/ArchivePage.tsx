// The page of the route "/archive": loads the archive's snapshot once per opening behind a
// spinner, then shows the archive's sidebar and thread list side by side, with its own toaster
// and the edit-project dialog (the project tree can rename projects).

import { useEffect, useState } from "react";
import { useThemeClass } from "../../components";
import { useThemeSetting } from "../../stores/themeSettings";
import { AppToaster } from "../../components";
import { logger, safeJson } from "../../lib/logger";
import { archiveActions } from "../../stores/archiveStore";
import { uiStore } from "../../stores/uiStore";
import { EditProjectDialog } from "../projects";
import { ArchiveSidebar } from "./ArchiveSidebar";
import { ArchiveThreadList } from "./ArchiveThreadList";

export function ArchivePage() {
  useThemeClass(useThemeSetting());
  const editProjectOpen = uiStore((s) => s.editProjectModalOpen);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let live = true;
    archiveActions
      .initializeArchive()
      .catch((e: unknown) => {
        logger.error("Error loading archived data:", e);
        if (live) window.alert(`Error loading archived data: ${safeJson(e)}`);
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, []);

  return (
    <div data-view="ArchivePage" className="flex h-screen w-screen overflow-hidden">
      <h1 className="sr-only">Archive</h1>
      {loading ? (
        <div className="fixed inset-0 flex flex-col items-center justify-center gap-4">
          <div className="size-10 animate-spin rounded-full border-4 border-primary border-t-transparent" />
          <p className="text-muted-foreground">Loading archived chats...</p>
        </div>
      ) : (
        <>
          <ArchiveSidebar />
          <ArchiveThreadList />
        </>
      )}
      {editProjectOpen && <EditProjectDialog isOpen />}
      <AppToaster position="top-right" />
    </div>
  );
}
