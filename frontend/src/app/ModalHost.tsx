// The page grid of the main page: the sidebar and the chat area side by side, then the dialogs.
// The onboarding dialog is always mounted (it opens from its own flag); each other dialog is
// created when its flag turns true and destroyed when it turns false, so every opening starts
// from the stored values.

import { lazy, Suspense } from "react";
import { ZazaArea } from "../features/chat";
import { McpServersDialog } from "../features/mcp";
import { OnboardingDialog } from "../features/onboarding";
import { EditProjectDialog, EditZazaDialog } from "../features/projects";
import { SettingsDialog } from "../features/settings";
import { Sidebar } from "../features/sidebar";
import { uiStore } from "../stores/uiStore";

// The log viewer loads its code when it is first opened.
const LogsDialog = lazy(() => import("../features/logs").then((m) => ({ default: m.LogsDialog })));

export function ModalHost() {
  const settingsOpen = uiStore((s) => s.settingsModalOpen);
  const editProjectOpen = uiStore((s) => s.editProjectModalOpen);
  const editZazaOpen = uiStore((s) => s.editZazaModalOpen);
  const logsOpen = uiStore((s) => s.logsModalOpen);
  const mcpServersOpen = uiStore((s) => s.mcpServersModalOpen);
  return (
    <div data-view="ModalHost" className="grid h-full w-full grid-cols-[auto_1fr]">
      <Sidebar />
      <ZazaArea />
      <OnboardingDialog />
      {settingsOpen && <SettingsDialog isOpen />}
      {editProjectOpen && <EditProjectDialog isOpen />}
      {editZazaOpen && <EditZazaDialog isOpen />}
      {logsOpen && (
        <Suspense fallback={null}>
          <LogsDialog isOpen />
        </Suspense>
      )}
      {mcpServersOpen && <McpServersDialog isOpen />}
    </div>
  );
}
