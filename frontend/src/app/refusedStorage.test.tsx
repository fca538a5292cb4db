// The application with a web local storage that refuses every read and every write (storage
// switched off by the user or by policy, a full quota): the persisted stores start from their
// first-start values, the application starts and works, and each refused write is only that.
// The refusing storage is put in place before any module of the application loads, so that the
// stores' one read at load time meets it too.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

const storage = vi.hoisted(() => {
  const attempts = { reads: 0, writes: 0 };
  const refusing = {
    get length() {
      return 0;
    },
    key: () => null,
    getItem() {
      attempts.reads++;
      throw new DOMException("The operation is insecure.", "SecurityError");
    },
    setItem() {
      attempts.writes++;
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    },
    removeItem() {
      throw new DOMException("The operation is insecure.", "SecurityError");
    },
    clear() {
      throw new DOMException("The operation is insecure.", "SecurityError");
    },
  };
  Object.defineProperty(window, "localStorage", { configurable: true, get: () => refusing });
  return { attempts };
});

import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { firstStartSettings, settingsStore } from "../stores/settingsStore";
import { settingsActions } from "../stores/settingsActions";
import { themeActions } from "../stores/themeSettings";
import { builtInCatalogue } from "../lib/catalogue";
import { modelsStore } from "../stores/modelsStore";
import { SEED_ID } from "../stores/dataLoad";
import { AppRoot } from "./AppRoot";

quietConsole();

let backend: SqliteBackend;

beforeEach(() => {
  backend = installSqliteBackend();
  vi.spyOn(settingsActions, "loadApiKeys").mockResolvedValue();
  // The catalogue endpoint answers 404, so the refresh ends in an error state (a change, hence a write).
  vi.stubGlobal("fetch", vi.fn(async () => new Response("none", { status: 404 })));
  // jsdom has no media queries; the toaster and the theme ask for the colour scheme.
  vi.stubGlobal("matchMedia", (media: string) => ({
    matches: false,
    media,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
  }));
});

afterEach(() => {
  cleanup();
  backend.uninstall();
  vi.unstubAllGlobals();
});

describe("a local storage that refuses every read and write", () => {
  it("the stores start from their first-start values and the built-in catalogue", () => {
    expect(storage.attempts.reads).toBeGreaterThanOrEqual(2);
    expect(settingsStore.getState()).toMatchObject(firstStartSettings());
    expect(modelsStore.getState().models).toEqual(builtInCatalogue);
  });

  it("the application starts, seeds its database, and every choice applies for the run", async () => {
    render(<AppRoot />);
    expect(await screen.findByText("Welcome to Tovrin Zaza")).toBeTruthy();
    expect(backend.query("SELECT id, name FROM chats")).toEqual([{ id: SEED_ID, name: "Personal" }]);
    expect(settingsStore.getState().activeZazaId).toBe(SEED_ID);
    expect(document.documentElement.classList.contains("dark")).toBe(true);

    const writesBefore = storage.attempts.writes;
    act(() => themeActions.setTheme("light"));
    expect(storage.attempts.writes).toBeGreaterThan(writesBefore);
    expect(settingsStore.getState().theme).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);

    act(() => settingsActions.setSelectedProviderAndModel("anthropic", "claude-3-7-sonnet"));
    expect(settingsStore.getState()).toMatchObject({ selectedProvider: "anthropic", selectedModel: "claude-3-7-sonnet" });
    // The catalogue refresh of the start ran to its end although its record could not be written.
    expect(modelsStore.getState()).toMatchObject({ isLoading: false, error: "Failed to fetch: 404" });
  });
});
