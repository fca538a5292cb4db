// The onboarding's rules: it cannot be dismissed before completion, "Complete Setup" waits for a
// successful key check, and completing stores the reported keys and picks the provider and model.
// The key check is a controllable stand-in; the credential store sits behind a recording bridge.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { appLogo } from "../../components";
import { installRecordingBackend, type RecordingBackend } from "../../testing/recordingInvoke";
import { quietConsole } from "../../testing/quietConsole";
import { thread } from "../../testing/fixtures";
import { initialUiState, uiStore } from "../../stores/uiStore";
import { firstStartSettings, settingsStore } from "../../stores/settingsStore";
import { dataStore, emptyDataState } from "../../stores/dataStore";
import { modelsStore } from "../../stores/modelsStore";
import { builtInCatalogue } from "../../lib/catalogue";
import { verifyApiKey } from "../../lib/keyChecks";
import { OnboardingDialog } from "./OnboardingDialog";

vi.mock("../../lib/keyChecks", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/keyChecks")>()),
  verifyApiKey: vi.fn(),
}));

quietConsole();

const check = vi.mocked(verifyApiKey);
let backend: RecordingBackend;

const input = (provider: string) => document.getElementById(`${provider}-key`) as HTMLInputElement;
const row = (provider: string) => document.querySelector(`[data-key-row="${provider}"]`) as HTMLElement;
const type = (provider: string, text: string) => fireEvent.change(input(provider), { target: { value: text } });
const completeButton = () => screen.getByRole("button", { name: "Complete Setup" }) as HTMLButtonElement;
const stored = () => backend.callsOf("plugin:credentials|set").map((c) => [c.args.provider, c.args.key]);

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

/** Presses the row's Verify and lets the check answer `valid`. */
async function verify(provider: string, valid: boolean) {
  check.mockResolvedValueOnce(valid);
  fireEvent.click(within(row(provider)).getByRole("button"));
  await settle();
}

function openOnboarding() {
  uiStore.setState({ onboardingModalOpen: true, onboardingStep: "welcome" });
  render(<OnboardingDialog />);
}

function toKeysPage() {
  fireEvent.click(screen.getByRole("button", { name: /Use Locally Only/ }));
}

beforeEach(() => {
  uiStore.setState(initialUiState(), true);
  // The chat left active by an earlier run is not the one of the store's first thread.
  settingsStore.setState({ ...firstStartSettings(), activeZazaId: "z2" }, true);
  dataStore.setState({ ...emptyDataState(), threads: { t1: thread("t1", "z1"), t2: thread("t2", "z2") } }, true);
  modelsStore.setState({ models: builtInCatalogue });
  backend = installRecordingBackend();
  check.mockReset();
});

afterEach(() => {
  cleanup();
  backend.uninstall();
});

describe("the onboarding dialog", () => {
  it("greets with the logo and the one way of use, and cannot be dismissed on either page", async () => {
    openOnboarding();
    expect(screen.getByRole("img", { name: "tovrin logo" }).getAttribute("src")).toBe(appLogo);
    expect(screen.getByText("Welcome to Tovrin Zaza")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    for (const page of ["Welcome to Tovrin Zaza", "API Configuration"]) {
      if (page === "API Configuration") toKeysPage();
      fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
      fireEvent.pointerDown(document.body);
      await settle();
      expect(uiStore.getState().onboardingModalOpen).toBe(true);
      expect(screen.getByText(page)).toBeTruthy();
    }
  });

  it("Use Locally Only leads to the keys page, whose Complete Setup waits for a successful check", async () => {
    openOnboarding();
    toKeysPage();
    expect(uiStore.getState().onboardingStep).toBe("local_only");
    expect(screen.getByText("Add your API keys to start using Tovrin Zaza")).toBeTruthy();
    expect(screen.getByText("Note")).toBeTruthy();
    expect(completeButton().disabled).toBe(true);
    type("openai", "sk-typed");
    expect(completeButton().disabled).toBe(true);
    await verify("openai", false);
    expect(completeButton().disabled).toBe(true);
    await verify("openai", true);
    expect(completeButton().disabled).toBe(false);
  });

  it("a check of the Anthropic row reports the OpenAI row's unchecked text too: both are stored and OpenAI is selected", async () => {
    openOnboarding();
    toKeysPage();
    type("openai", "sk-openai-unchecked");
    type("anthropic", "sk-ant-good");
    await verify("anthropic", true);
    fireEvent.click(completeButton());
    await settle();
    expect(stored()).toEqual([
      ["openai", "sk-openai-unchecked"],
      ["anthropic", "sk-ant-good"],
    ]);
    const ui = uiStore.getState();
    expect([ui.onboardingModalOpen, ui.onboardingStep, ui.activeThreadId]).toEqual([false, "completed", "t2"]);
    const s = settingsStore.getState();
    expect([s.selectedProvider, s.selectedModel]).toEqual(["openai", "gpt-4.5"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("with only an Anthropic key, the Anthropic default model is chosen", async () => {
    openOnboarding();
    toKeysPage();
    type("anthropic", "sk-ant-only");
    await verify("anthropic", true);
    fireEvent.click(completeButton());
    await settle();
    expect(stored()).toEqual([["anthropic", "sk-ant-only"]]);
    const s = settingsStore.getState();
    expect([s.selectedProvider, s.selectedModel]).toEqual(["anthropic", "claude-3-7-sonnet"]);
  });

  it("a key reported with surrounding blanks is stored with them", async () => {
    openOnboarding();
    toKeysPage();
    type("gemini", "  AIza-spaced \t");
    await verify("gemini", true);
    expect(check).toHaveBeenCalledWith("gemini", "  AIza-spaced \t");
    fireEvent.click(completeButton());
    await settle();
    expect(stored()).toEqual([["gemini", "  AIza-spaced \t"]]);
    expect(settingsStore.getState().selectedProvider).toBe("gemini");
  });

  it("Back and Use Locally Only again show an empty key form with Complete Setup disabled", async () => {
    openOnboarding();
    toKeysPage();
    type("anthropic", "sk-ant-good");
    await verify("anthropic", true);
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(uiStore.getState().onboardingStep).toBe("welcome");
    toKeysPage();
    expect(input("anthropic").value).toBe("");
    expect(completeButton().disabled).toBe(true);
  });

  it("with a memory-only credential store, the keys page says that keys are kept for this run only", () => {
    const notice = "No system keyring is available: API keys are kept in memory only and will be forgotten when Tovrin Zaza closes.";
    settingsStore.setState({ keyStorageNotice: notice });
    openOnboarding();
    toKeysPage();
    expect(within(screen.getByRole("dialog")).getByRole("note").textContent).toBe(notice);
  });

  it("once completed, a request to close is honoured", async () => {
    openOnboarding();
    act(() => uiStore.setState({ onboardingStep: "completed" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    await settle();
    expect(uiStore.getState().onboardingModalOpen).toBe(false);
  });
});
