// The interface state that does not outlive the page: whether the start has finished, which
// dialog is open, where the onboarding stands, which thread the chat view shows, which message
// is being edited, and which chats wait for a reply. Memory only; every page load starts from
// `initialUiState()`. Views subscribe to single fields; changes go through `uiActions`.
// Script thread only; each action is one change.

import { create } from "zustand";
import { selectLatestThreadByZazaId } from "./dataSelectors";
import { dataStore } from "./dataStore";
import { modelChoiceActions } from "./modelChoice";
import { settingsStore } from "./settingsStore";

export type OnboardingStep = "welcome" | "local_only" | "completed";

export interface UiState {
  /** The start sequence ended (true except after a start whose database step failed). */
  initialized: boolean;
  /** The start sequence is under way. */
  loading: boolean;
  settingsModalOpen: boolean;
  onboardingModalOpen: boolean;
  editProjectModalOpen: boolean;
  /** The project the edit-project dialog edits. */
  editProjectId: string | null;
  editZazaModalOpen: boolean;
  /** The chat the edit-chat dialog edits. */
  editZazaId: string | null;
  logsModalOpen: boolean;
  /** "welcome", "local_only" (the API-key step) or "completed". */
  onboardingStep: string;
  mcpServersModalOpen: boolean;
  /** The thread the chat view shows. */
  activeThreadId: string | null;
  /** The user message being edited in the chat input. */
  editMessageId: string | null;
  /** Chat id to "waiting for its reply"; a chat without an entry is not waiting. */
  isSending: Record<string, boolean>;
}

export function initialUiState(): UiState {
  return {
    initialized: false,
    loading: true,
    settingsModalOpen: false,
    onboardingModalOpen: false,
    editProjectModalOpen: false,
    editProjectId: null,
    editZazaModalOpen: false,
    editZazaId: null,
    logsModalOpen: false,
    onboardingStep: "welcome",
    mcpServersModalOpen: false,
    activeThreadId: null,
    editMessageId: null,
    isSending: {},
  };
}

export const uiStore = create<UiState>()(() => initialUiState());

/** The subscription to one chat's sending flag: `uiStore(isSending(zazaId))`. */
export const isSending =
  (zazaId: string) =>
  (s: UiState): boolean =>
    s.isSending[zazaId] === true;

export const uiActions = {
  setInitialized(initialized: boolean): void {
    uiStore.setState({ initialized });
  },
  setLoading(loading: boolean): void {
    uiStore.setState({ loading });
  },
  setSettingsModalOpen(open: boolean): void {
    uiStore.setState({ settingsModalOpen: open });
  },
  setOnboardingModalOpen(open: boolean): void {
    uiStore.setState({ onboardingModalOpen: open });
  },
  /** Opens or closes the edit-project dialog on `projectId` (null when left out). */
  setEditProjectModal(open: boolean, projectId: string | null = null): void {
    uiStore.setState({ editProjectModalOpen: open, editProjectId: projectId });
  },
  /** Opens or closes the edit-chat dialog on `zazaId` (null when left out). */
  setEditZazaModal(open: boolean, zazaId: string | null = null): void {
    uiStore.setState({ editZazaModalOpen: open, editZazaId: zazaId });
  },
  setLogsModalOpen(open: boolean): void {
    uiStore.setState({ logsModalOpen: open });
  },
  setOnboardingStep(step: string): void {
    uiStore.setState({ onboardingStep: step });
  },
  /**
   * Closes the onboarding as completed, then lets the settings pick the provider and model from
   * the keys just entered. The active thread becomes the active chat's latest live thread, the
   * one the chat view picks when none is active, so the header, the pane and the next message
   * all stay in that chat. Without an active chat, or when it has no live thread, no thread is
   * active: a thread of another chat would take the next message where the user did not put it.
   */
  completeOnboarding(): void {
    const activeZazaId = settingsStore.getState().activeZazaId;
    const thread = activeZazaId ? selectLatestThreadByZazaId(dataStore.getState().threads, activeZazaId) : null;
    uiStore.setState({ onboardingModalOpen: false, onboardingStep: "completed", activeThreadId: thread?.id ?? null });
    modelChoiceActions.initSelectedProviderAndModel();
  },
  setActiveThreadId(threadId: string | null): void {
    uiStore.setState({ activeThreadId: threadId });
  },
  setEditMessageId(messageId: string | null): void {
    uiStore.setState({ editMessageId: messageId });
  },
  /** Sets one chat's sending flag; the other chats' flags stay. */
  setIsSending(zazaId: string, sending: boolean): void {
    uiStore.setState((s) => ({ isSending: { ...s.isSending, [zazaId]: sending } }));
  },
  setMcpServersModalOpen(open: boolean): void {
    uiStore.setState({ mcpServersModalOpen: open });
  },
};
