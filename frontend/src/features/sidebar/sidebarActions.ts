// What the sidebar's buttons and context-menu entries do. Every change goes through the data
// and settings stores' actions; this module only adds the sidebar's way of reporting: project
// creation and deletion through blocking alert windows, chat actions through error toasts,
// deletions with an "Undo" toast. Nothing is retried and nothing asks for confirmation.
// Script thread only.

import { toast } from "sonner";
import { logger } from "../../lib/logger";
import { dataActions } from "../../stores/dataActions";
import { settingsActions } from "../../stores/settingsActions";
import { uiActions } from "../../stores/uiStore";
import type { Project, Zaza } from "../../types/rows";
import { NEW_PROJECT_NAME, NEW_ZAZA_NAME, NEW_ZAZA_SYSTEM_MESSAGE } from "./sidebarRules";

/** A failure's own message when it is an error object, else `fallback`. */
function messageOr(e: unknown, fallback: string): string {
  return e instanceof Error ? e.message : fallback;
}

// The data layer has already logged a failed write; these calls report nothing more.
function alreadyLogged(): void {}

export const sidebarActions = {
  selectZaza(zazaId: string): void {
    settingsActions.setActiveZaza(zazaId);
  },

  /** Creates "New Project" with its first chat, which becomes active. */
  async newProject(): Promise<void> {
    try {
      await dataActions.createProject(NEW_PROJECT_NAME);
    } catch (e) {
      logger.error("Failed to create project:", e);
      window.alert("Failed to create project: " + JSON.stringify(e));
    }
  },

  async newZaza(projectId: string): Promise<void> {
    await dataActions.createZaza(projectId, NEW_ZAZA_NAME, NEW_ZAZA_SYSTEM_MESSAGE).catch(alreadyLogged);
  },

  async toggleProjectStar(project: Project): Promise<void> {
    await dataActions.updateProject(project.id, project.name, !project.star).catch(alreadyLogged);
  },

  renameProject(projectId: string): void {
    uiActions.setEditProjectModal(true, projectId);
  },

  /** Deletes at once; the toast's "Undo" restores the project in its former place. */
  async deleteProject(projectId: string): Promise<void> {
    try {
      await dataActions.deleteProject(projectId);
    } catch (e) {
      logger.error("Error deleting project:", e);
      window.alert(messageOr(e, "Failed to delete project"));
      return;
    }
    toast("Project has been deleted", {
      action: {
        label: "Undo",
        onClick: () => {
          dataActions.undoDeleteProject(projectId).catch(alreadyLogged);
        },
      },
    });
  },

  async toggleZazaStar(zaza: Zaza): Promise<void> {
    try {
      await dataActions.updateZaza(zaza.id, zaza.name, !zaza.star);
    } catch (e) {
      logger.error("Error starring chat:", e);
      toast.error("Failed to update chat");
    }
  },

  renameZaza(zazaId: string): void {
    uiActions.setEditZazaModal(true, zazaId);
  },

  /** Copies the chat with its latest thread; the copy is selected. */
  async cloneZaza(zazaId: string): Promise<void> {
    let copyId: string;
    try {
      copyId = await dataActions.cloneZaza(zazaId);
    } catch (e) {
      logger.error("Error cloning chat:", e);
      toast.error("Failed to clone chat");
      return;
    }
    toast.success("Zaza cloned successfully");
    sidebarActions.selectZaza(copyId);
  },

  /** Deletes at once; the toast's "Undo" restores the chat in its former place. */
  async deleteZaza(zazaId: string): Promise<void> {
    try {
      await dataActions.deleteZaza(zazaId);
    } catch (e) {
      logger.error("Error deleting chat:", e);
      toast.error(messageOr(e, "Failed to delete chat"));
      return;
    }
    toast("Zaza has been deleted", {
      action: {
        label: "Undo",
        onClick: () => {
          dataActions.undoDeleteZaza(zazaId).catch(alreadyLogged);
        },
      },
    });
  },

  openSettings(): void {
    uiActions.setSettingsModalOpen(true);
  },

  openLogs(): void {
    uiActions.setLogsModalOpen(true);
  },

  openMcpServers(): void {
    uiActions.setMcpServersModalOpen(true);
  },
};
