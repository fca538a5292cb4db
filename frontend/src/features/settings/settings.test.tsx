// The key form's rules and the settings dialog, with the key check replaced by a controllable
// stand-in (the checks themselves are tested against the check fakes in lib/keyChecks.test.ts)
// and the credential store behind a recording command bridge.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installRecordingBackend, type RecordingBackend } from "../../testing/recordingInvoke";
import { quietConsole } from "../../testing/quietConsole";
import { stubMatchMedia } from "../../testing/fixtures";
import { initialUiState, uiActions, uiStore } from "../../stores/uiStore";
import { firstStartSettings, settingsStore } from "../../stores/settingsStore";
import { logStore } from "../../stores/logStore";
import { verifyApiKey } from "../../lib/keyChecks";
import { SettingsDialog } from "./SettingsDialog";
import { KEY_PAGES } from "./apiKeyProviders";

vi.mock("../../lib/keyChecks", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/keyChecks")>()),
  verifyApiKey: vi.fn(),
}));

quietConsole();

const check = vi.mocked(verifyApiKey);

/** Check results the test settles by hand: `pending[i].resolve(true)`. */
function deferredChecks() {
  const pending: { provider: string; key: string; resolve: (v: boolean) => void; reject: (e: unknown) => void }[] = [];
  check.mockImplementation(
    (provider, key) =>
      new Promise<boolean>((resolve, reject) => {
        pending.push({ provider, key, resolve, reject });
      }),
  );
  return pending;
}

let backend: RecordingBackend;

function Host() {
  const open = uiStore((s) => s.settingsModalOpen);
  return open ? <SettingsDialog isOpen /> : null;
}

function openDialog() {
  render(<Host />);
  act(() => uiActions.setSettingsModalOpen(true));
}

const input = (provider: string) => document.getElementById(`${provider}-key`) as HTMLInputElement;
const row = (provider: string) => document.querySelector(`[data-key-row="${provider}"]`) as HTMLElement;
const verifyButton = (provider: string) => within(row(provider)).getByRole("button") as HTMLButtonElement;
const type = (provider: string, text: string) => fireEvent.change(input(provider), { target: { value: text } });
const stored = () => backend.callsOf("plugin:credentials|set").map((c) => [c.args.provider, c.args.key]);
const mark = (provider: string) => row(provider).querySelector("[data-key-mark]")?.textContent ?? null;

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

beforeEach(() => {
  uiStore.setState(initialUiState(), true);
  settingsStore.setState(firstStartSettings(), true);
  logStore.setState({ logs: [] });
  backend = installRecordingBackend();
  check.mockReset();
  stubMatchMedia();
});

afterEach(() => {
  cleanup();
  backend.uninstall();
  vi.unstubAllGlobals();
});

describe("the key rows", () => {
  it("start from the stored keys: the OpenAI key masked without a mark, the empty rows' Verify disabled", () => {
    settingsStore.setState({ apiKeys: { openai: "sk-stored-1" } });
    openDialog();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
    expect(screen.getByText("Configure your application preferences and API keys")).toBeTruthy();
    expect(input("openai").value).toBe("sk-stored-1");
    expect(input("openai").type).toBe("password");
    expect(mark("openai")).toBeNull();
    expect(verifyButton("openai").disabled).toBe(false);
    for (const p of ["anthropic", "gemini"]) {
      expect(input(p).value).toBe("");
      expect(verifyButton(p).disabled).toBe(true);
    }
    // Rows in display order, with their labels, placeholders, icons and key pages.
    const rows = [...document.querySelectorAll("[data-key-row]")].map((e) => e.getAttribute("data-key-row"));
    expect(rows).toEqual(["anthropic", "openai", "gemini"]);
    expect(screen.getByLabelText("Gemini API Key").getAttribute("placeholder")).toBe("Enter your Gemini API Key");
    expect(screen.getByRole("img", { name: "Anthropic API Key icon" })).toBeTruthy();
    const links = screen.getAllByRole("link", { name: "Get key" }) as HTMLAnchorElement[];
    expect(links.map((a) => a.href)).toEqual([KEY_PAGES.anthropic, KEY_PAGES.openai, KEY_PAGES.gemini]);
    for (const a of links) {
      expect(a.target).toBe("_blank");
      expect(a.rel.split(" ")).toContain("noreferrer");
    }
    expect(within(row("openai")).getByText("Used for GPT models.", { exact: false })).toBeTruthy();
  });

  it("keep Verify disabled for a text of blanks", () => {
    openDialog();
    type("anthropic", "   \t ");
    expect(verifyButton("anthropic").disabled).toBe(true);
    type("anthropic", " k ");
    expect(verifyButton("anthropic").disabled).toBe(false);
  });

  it("show Verifying while a check runs, then Valid; a failed check shows Invalid with a red border, cleared by an edit", async () => {
    const pending = deferredChecks();
    openDialog();
    type("anthropic", "sk-ant-1");
    fireEvent.click(verifyButton("anthropic"));
    expect(verifyButton("anthropic").textContent).toBe("Verifying");
    expect(verifyButton("anthropic").disabled).toBe(true);
    expect(pending.map((p) => [p.provider, p.key])).toEqual([["anthropic", "sk-ant-1"]]);
    await act(async () => pending[0].resolve(true));
    expect(mark("anthropic")).toBe("Valid");
    expect(input("anthropic").className).toContain("border-green-500");
    expect(verifyButton("anthropic").textContent).toBe("Verify Key");

    type("gemini", "AIza-1");
    fireEvent.click(verifyButton("gemini"));
    await act(async () => pending[1].resolve(false));
    expect(mark("gemini")).toBe("Invalid");
    expect(input("gemini").className).toContain("border-red-500");
    expect(input("gemini").getAttribute("aria-invalid")).toBe("true");
    type("gemini", "AIza-12");
    expect(mark("gemini")).toBeNull();
    expect(input("gemini").className).not.toContain("border-red-500");
    expect(mark("anthropic")).toBe("Valid");
  });

  it("a check that fails outright logs the provider's error and shows Invalid", async () => {
    check.mockRejectedValue(new Error("Unsupported AI provider: anthropic"));
    openDialog();
    type("anthropic", "sk-ant-secret-9");
    fireEvent.click(verifyButton("anthropic"));
    await settle();
    expect(mark("anthropic")).toBe("Invalid");
    expect(verifyButton("anthropic").disabled).toBe(false);
    const errors = logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);
    expect(errors).toEqual(['Error verifying anthropic API key: ["Unsupported AI provider: anthropic"]']);
  });

  it("an error text quoting the key reaches the log without it", async () => {
    check.mockRejectedValue(new Error("bad request for sk-ant-secret-9"));
    openDialog();
    type("anthropic", "sk-ant-secret-9");
    fireEvent.click(verifyButton("anthropic"));
    await settle();
    const log = logStore.getState().logs.map((e) => e.message).join("\n");
    expect(log).toContain("Error verifying anthropic API key:");
    expect(log).not.toContain("sk-ant-secret-9");
  });

  it("checks of two rows run at once and each result marks only its own row", async () => {
    const pending = deferredChecks();
    openDialog();
    type("anthropic", "a-1");
    type("openai", "o-1");
    fireEvent.click(verifyButton("anthropic"));
    fireEvent.click(verifyButton("openai"));
    expect(pending.map((p) => p.provider)).toEqual(["anthropic", "openai"]);
    await act(async () => pending[1].resolve(false));
    expect([mark("anthropic"), mark("openai")]).toEqual([null, "Invalid"]);
    expect(verifyButton("anthropic").textContent).toBe("Verifying");
    await act(async () => pending[0].resolve(true));
    expect([mark("anthropic"), mark("openai")]).toEqual(["Valid", "Invalid"]);
  });
});

describe("saving", () => {
  it("a new key typed but never checked is not stored; Save changes closes", async () => {
    openDialog();
    type("anthropic", "sk-ant-unchecked");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await settle();
    expect(stored()).toEqual([]);
    expect(uiStore.getState().settingsModalOpen).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("after a successful Anthropic check, Save stores it and the edited but unchecked OpenAI text, OpenAI first", async () => {
    const pending = deferredChecks();
    openDialog();
    type("openai", "sk-openai-unchecked");
    type("anthropic", "sk-ant-good");
    fireEvent.click(verifyButton("anthropic"));
    await act(async () => pending[0].resolve(true));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await settle();
    expect(stored()).toEqual([
      ["openai", "sk-openai-unchecked"],
      ["anthropic", "sk-ant-good"],
    ]);
    expect(settingsStore.getState().apiKeys).toEqual({ openai: "sk-openai-unchecked", anthropic: "sk-ant-good" });
  });

  it("a text typed after the last successful check is not stored", async () => {
    const pending = deferredChecks();
    openDialog();
    type("anthropic", "sk-ant-good");
    fireEvent.click(verifyButton("anthropic"));
    await act(async () => pending[0].resolve(true));
    type("openai", "sk-openai-later");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await settle();
    expect(stored()).toEqual([["anthropic", "sk-ant-good"]]);
  });

  it("an edit during a check: the result still marks the row, and the report holds the texts from the press", async () => {
    const pending = deferredChecks();
    openDialog();
    type("anthropic", "sk-ant-pressed");
    fireEvent.click(verifyButton("anthropic"));
    type("anthropic", "sk-ant-edited");
    type("gemini", "AIza-edited");
    await act(async () => pending[0].resolve(true));
    expect(mark("anthropic")).toBe("Valid");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await settle();
    expect(stored()).toEqual([["anthropic", "sk-ant-pressed"]]);
  });

  it("a cleared field never removes a stored key", async () => {
    const pending = deferredChecks();
    settingsStore.setState({ apiKeys: { openai: "sk-stored-1", gemini: "AIza-stored" } });
    openDialog();
    type("openai", "");
    type("anthropic", "sk-ant-good");
    fireEvent.click(verifyButton("anthropic"));
    await act(async () => pending[0].resolve(true));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await settle();
    // The gemini row still held its stored text when the check was pressed, so it travels along.
    expect(stored()).toEqual([
      ["anthropic", "sk-ant-good"],
      ["gemini", "AIza-stored"],
    ]);
    expect(settingsStore.getState().apiKeys.openai).toBe("sk-stored-1");
    expect(backend.callsOf("plugin:credentials|delete")).toEqual([]);
  });

  it.each([
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["the close control", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
  ])("%s closes without storing, and a theme chosen meanwhile stays", async (_how, closeIt) => {
    const pending = deferredChecks();
    openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Light mode" }));
    type("anthropic", "sk-ant-good");
    fireEvent.click(verifyButton("anthropic"));
    await act(async () => pending[0].resolve(true));
    closeIt();
    await settle();
    expect(uiStore.getState().settingsModalOpen).toBe(false);
    expect(stored()).toEqual([]);
    expect(settingsStore.getState().theme).toBe("light");
  });

  it("a check still running when the dialog closes goes nowhere; the next opening starts afresh", async () => {
    const pending = deferredChecks();
    openDialog();
    type("anthropic", "sk-ant-late");
    fireEvent.click(verifyButton("anthropic"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => pending[0].resolve(true));
    act(() => uiActions.setSettingsModalOpen(true));
    expect(input("anthropic").value).toBe("");
    expect(mark("anthropic")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await settle();
    expect(stored()).toEqual([]);
  });

  it("tells the user when keys are kept for this run only", () => {
    settingsStore.setState({ keyStorageNotice: "No system keyring is available" });
    openDialog();
    expect(screen.getByRole("note").textContent).toBe("No system keyring is available");
  });
});
