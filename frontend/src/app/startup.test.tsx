import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Profiler } from "react";
import { act, cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { stubMatchMedia } from "../testing/fixtures";
import { dataStore, emptyDataState } from "../stores/dataStore";
import { SEED_ID } from "../stores/dataLoad";
import { initialUiState, uiActions, uiStore } from "../stores/uiStore";
import { firstStartSettings, settingsStore } from "../stores/settingsStore";
import { settingsActions } from "../stores/settingsActions";
import { modelsStore } from "../stores/modelsStore";
import { logStore } from "../stores/logStore";
import { setInvokeTransport } from "../lib/backend";
import { initializeApp } from "./initializeApp";
import { AppRoot } from "./AppRoot";
import { ModalHost } from "./ModalHost";

quietConsole();

let backend: SqliteBackend | null = null;
const fetchModels = vi.fn(async () => {});

beforeEach(() => {
  localStorage.clear();
  dataStore.setState(emptyDataState(), true);
  uiStore.setState(initialUiState(), true);
  settingsStore.setState(firstStartSettings(), true);
  logStore.setState({ logs: [] });
  modelsStore.setState({ fetchModels });
  fetchModels.mockClear();
  vi.spyOn(settingsActions, "loadApiKeys").mockResolvedValue();
  window.history.replaceState(null, "", "/");
  document.documentElement.classList.remove("dark");
  stubMatchMedia();
});

afterEach(() => {
  cleanup();
  backend?.uninstall();
  backend = null;
  setInvokeTransport(null);
  vi.unstubAllGlobals();
});

describe("the start sequence", () => {
  it("first start without keys: seeds, refreshes the catalogue forced, relaunches servers, opens the onboarding at welcome", async () => {
    backend = installSqliteBackend();
    const relaunch = vi.spyOn(settingsActions, "initMcpServers");
    await initializeApp(new AbortController().signal);
    expect(backend.query("SELECT id, name FROM chats")).toEqual([{ id: SEED_ID, name: "Personal" }]);
    expect(Object.keys(dataStore.getState().threads)).toEqual([SEED_ID]);
    expect(fetchModels).toHaveBeenCalledWith(true);
    expect(relaunch).toHaveBeenCalledTimes(1);
    const s = uiStore.getState();
    expect([s.initialized, s.loading, s.onboardingModalOpen, s.onboardingStep]).toEqual([true, false, true, "welcome"]);
    expect(settingsStore.getState().activeZazaId).toBe(SEED_ID);
  });

  it("a key for any one provider: no onboarding, step completed", async () => {
    backend = installSqliteBackend();
    settingsStore.setState({ apiKeys: { gemini: "g-1", openai: "" } });
    await initializeApp();
    const s = uiStore.getState();
    expect([s.initialized, s.loading, s.onboardingModalOpen, s.onboardingStep]).toEqual([true, false, false, "completed"]);
  });

  it("a database that cannot be opened: not initialized, no longer loading, the background steps still start", async () => {
    setInvokeTransport(async () => {
      throw "unable to open database file";
    });
    await initializeApp();
    const s = uiStore.getState();
    expect([s.initialized, s.loading]).toEqual([false, false]);
    expect(fetchModels).toHaveBeenCalledWith(true);
    expect(logStore.getState().logs.some((e) => e.message.startsWith("Failed to initialize SQLite database:"))).toBe(true);
  });

  it("a signal raised while the database step runs leaves the interface state as it was", async () => {
    backend = installSqliteBackend();
    const controller = new AbortController();
    const run = initializeApp(controller.signal);
    controller.abort();
    await run;
    expect(uiStore.getState().loading).toBe(true);
    expect(uiStore.getState().initialized).toBe(false);
    expect(fetchModels).not.toHaveBeenCalled();
    expect(dataStore.getState().initialized).toBe(true);
  });

  it("another failure is logged, and the interface shows all the same", async () => {
    backend = installSqliteBackend();
    vi.spyOn(settingsActions, "initMcpServers").mockImplementation(() => {
      throw new Error("boom");
    });
    await initializeApp();
    expect([uiStore.getState().initialized, uiStore.getState().loading]).toEqual([true, false]);
    expect(logStore.getState().logs.map((e) => e.message)).toContain('Failed to initialize the app: ["Error: boom"]');
  });
});

describe("the root", () => {
  it("shows the loading screen, then the main page with its onboarding", async () => {
    backend = installSqliteBackend();
    render(<AppRoot />);
    expect(screen.getByText("Loading application...")).toBeTruthy();
    expect(await screen.findByText("Welcome to Tovrin Zaza")).toBeTruthy();
    expect(document.querySelector('[data-view="MainLayout"]')).not.toBeNull();
    expect(document.querySelector('[data-view="Sidebar"]')).not.toBeNull();
    expect(screen.queryByText("Loading application...")).toBeNull();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("opens /archive directly, and the start sequence does not run again on the way back", async () => {
    backend = installSqliteBackend();
    settingsStore.setState({ apiKeys: { openai: "k" }, theme: "light" });
    window.history.replaceState(null, "", "/archive");
    render(<AppRoot />);
    await screen.findByText("Archive");
    expect(document.querySelector('[data-view="ArchivePage"]')).not.toBeNull();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    // The page's ready report may arrive at any moment; it is no start step.
    const startCalls = () => backend!.calls.filter((c) => c.cmd !== "plugin:page|ready").length;
    const calls = startCalls();
    await act(async () => {
      window.history.pushState(null, "", "/");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    expect(document.querySelector('[data-view="MainLayout"]')).not.toBeNull();
    expect(startCalls()).toBe(calls);
    expect(fetchModels).toHaveBeenCalledTimes(1);
  });

  it("opened at the page file's address, draws the main page in the routes' first commit, at /", async () => {
    backend = installSqliteBackend();
    window.history.replaceState(null, "", "/index.html?x=1");
    // What each commit of the root left on the page: the loading screen, the main page, neither.
    const commits: string[] = [];
    const drawn = () =>
      screen.queryByText("Loading application...") ? "loading" : document.querySelector('[data-view="MainLayout"]') ? "main" : "nothing";
    render(
      <Profiler id="root" onRender={() => commits.push(drawn())}>
        <AppRoot />
      </Profiler>,
    );
    await screen.findByText("Welcome to Tovrin Zaza");
    expect(commits[0]).toBe("loading");
    expect(commits.find((c) => c !== "loading")).toBe("main");
    expect(window.location.pathname + window.location.search).toBe("/?x=1");
  });
});

describe("the dialog host", () => {
  it("mounts each dialog only while its flag is set", async () => {
    backend = installSqliteBackend();
    settingsStore.setState({ apiKeys: { openai: "k" } });
    await initializeApp();
    render(
      <MemoryRouter>
        <ModalHost />
      </MemoryRouter>,
    );
    await screen.findByText("Tovrin Zaza");
    expect(screen.queryByText("Settings")).toBeNull();
    act(() => uiActions.setSettingsModalOpen(true));
    expect(screen.getByText("Settings")).toBeTruthy();
    act(() => uiActions.setEditZazaModal(true, SEED_ID));
    expect(screen.getByText("Edit Zaza")).toBeTruthy();
    act(() => uiActions.setSettingsModalOpen(false));
    expect(screen.queryByText("Settings")).toBeNull();
  });
});
