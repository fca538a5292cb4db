// PLACEHOLDER: the archive page of the route "/archive". It applies the stored theme and
// carries the toaster and the edit-project dialog, as the finished page will.

import { useThemeClass } from "../../components";
import { AppToaster } from "../../app/AppToaster";
import { uiStore } from "../../stores/uiStore";
import { EditProjectDialog } from "../projects/EditProjectDialog";

export function ArchivePage() {
  useThemeClass();
  const editProjectOpen = uiStore((s) => s.editProjectModalOpen);
  return (
    <div data-view="ArchivePage" className="flex h-screen w-screen overflow-hidden">
      <h1 className="p-4 text-lg font-semibold">Archive</h1>
      {editProjectOpen && <EditProjectDialog isOpen />}
      <AppToaster position="top-right" />
    </div>
  );
}
