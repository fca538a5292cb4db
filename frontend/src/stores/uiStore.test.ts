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

  it("completing the onboarding closes it, activates the store's first thread and picks a model", () => {
    settingsStore.setState({ apiKeys: { gemini: "k" }, selectedProvider: "openai", selectedModel: "gpt-4o" });
    dataStore.setState({ threads: byId(thread("t2", "c"), thread("t1", "c")) });
    uiActions.setOnboardingModalOpen(true);
    uiActions.completeOnboarding();
    expect([uiStore.getState().onboardingModalOpen, uiStore.getState().onboardingStep, uiStore.getState().activeThreadId]).toEqual([false, "completed", "t2"]);
    expect([settingsStore.getState().selectedProvider, settingsStore.getState().selectedModel]).toEqual(["gemini", "gemini-2.5-pro"]);
  });

  it("completing the onboarding without any thread leaves no active thread", () => {
    uiActions.setActiveThreadId("old");
    uiActions.setOnboardingModalOpen(true);
    uiActions.completeOnboarding();
    expect([uiStore.getState().onboardingModalOpen, uiStore.getState().activeThreadId]).toEqual([false, null]);
  });
});
