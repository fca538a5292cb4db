// The page grid of the main page: the sidebar and the chat area side by side, then the dialogs.
// The onboarding dialog is always mounted (it opens from its own flag); each other dialog is
// created when its flag turns true and destroyed when it turns false, so every opening starts
// from the stored values.

import { ZazaArea } from "../features/chat/ZazaArea";
import { LogsDialog } from "../features/logs/LogsDialog";
import { McpServersDialog } from "../features/mcp/McpServersDialog";
import { OnboardingDialog } from "../features/onboarding/OnboardingDialog";
import { EditProjectDialog } from "../features/projects/EditProjectDialog";
import { EditZazaDialog } from "../features/projects/EditZazaDialog";
import { SettingsDialog } from "../features/settings/SettingsDialog";
import { Sidebar } from "../features/sidebar/Sidebar";
import { uiStore } from "../stores/uiStore";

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
      {logsOpen && <LogsDialog isOpen />}
      {mcpServersOpen && <McpServersDialog isOpen />}
    </div>
  );
}
