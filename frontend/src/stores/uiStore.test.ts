import { beforeEach, describe, expect, it } from "vitest";
import { initialUiState, isSending, uiActions, uiStore } from "./uiStore";
import { dataStore, emptyDataState } from "./dataStore";
import { settingsStore } from "./settingsStore";
import { byId, thread } from "../testing/fixtures";

beforeEach(() => {
  uiStore.setState(initialUiState(), true);
  dataStore.setState(emptyDataState(), true);
});

describe("interface state", () => {
  it("starts loading, not initialized, with every dialog closed and the onboarding at welcome", () => {
    const s = uiStore.getState();
    expect([s.initialized, s.loading, s.onboardingStep, s.activeThreadId, s.editMessageId, s.isSending]).toEqual([false, true, "welcome", null, null, {}]);
    expect([s.settingsModalOpen, s.onboardingModalOpen, s.editProjectModalOpen, s.editZazaModalOpen, s.logsModalOpen, s.mcpServersModalOpen]).toEqual([
      false,
      false,
      false,
      false,
      false,
      false,
    ]);
  });

  it("opens the edit dialogs with their id and clears the id with the flag alone", () => {
    uiActions.setEditZazaModal(true, "c1");
    uiActions.setEditProjectModal(true, "p1");
    expect([uiStore.getState().editZazaModalOpen, uiStore.getState().editZazaId, uiStore.getState().editProjectId]).toEqual([true, "c1", "p1"]);
    uiActions.setEditZazaModal(false);
    uiActions.setEditProjectModal(false);
    expect([uiStore.getState().editZazaModalOpen, uiStore.getState().editZazaId, uiStore.getState().editProjectId]).toEqual([false, null, null]);
  });

  it("keeps each chat's sending flag apart; a chat never set is not sending", () => {
    uiActions.setIsSending("a", true);
    uiActions.setIsSending("b", true);
    uiActions.setIsSending("a", false);
    const s = uiStore.getState();
    expect([isSending("a")(s), isSending("b")(s), isSending("never")(s)]).toEqual([false, true, false]);
  });

  it("completing the onboarding closes it and picks a model from the keys entered", () => {
    settingsStore.setState({ apiKeys: { gemini: "k" }, selectedProvider: "openai", selectedModel: "gpt-4o" });
    uiActions.setOnboardingModalOpen(true);
    uiActions.completeOnboarding();
    expect([uiStore.getState().onboardingModalOpen, uiStore.getState().onboardingStep]).toEqual([false, "completed"]);
    expect([settingsStore.getState().selectedProvider, settingsStore.getState().selectedModel]).toEqual(["gemini", "gemini-2.5-pro"]);
  });

  // The store's first thread belongs to another chat in every case, as after a start on a
  // database with several chats: the thread chosen must be the active chat's own.
  const GONE = "2026-03-29 00:00:00";
  const threads = byId(
    thread("other", "c1"),
    thread("old", "c2", { created_at: "2026-03-28 10:00:00" }),
    thread("new", "c2", { created_at: "2026-03-28 12:00:00" }),
    thread("newest-deleted", "c2", { created_at: "2026-03-28 13:00:00", deleted_at: GONE }),
    thread("only-deleted", "c3", { deleted_at: GONE }),
  );
  it.each([
    ["the active chat's latest live thread", "c2", "new"],
    ["no thread when the active chat has only deleted ones", "c3", null],
    ["no thread when the active chat has none", "c4", null],
    ["no thread without an active chat", null, null],
  ])("completing the onboarding activates %s", (_, activeZazaId, want) => {
    settingsStore.setState({ activeZazaId });
    dataStore.setState({ threads });
    uiActions.setActiveThreadId("other");
    uiActions.setOnboardingModalOpen(true);
    uiActions.completeOnboarding();
    expect(uiStore.getState().activeThreadId).toBe(want);
  });

  it("completing the onboarding without any thread leaves no active thread", () => {
    uiActions.setActiveThreadId("old");
    uiActions.setOnboardingModalOpen(true);
    uiActions.completeOnboarding();
    expect([uiStore.getState().onboardingModalOpen, uiStore.getState().activeThreadId]).toEqual([false, null]);
  });
});
