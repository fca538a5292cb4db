// An entry point for end-to-end tests: bundled on its own (never part of the page's build) and
// run inside the real window by the WebDriver test, it exposes the data layer as
// `window.__tovrinZazaData`, so a test can drive seeding, loading and the actions over the real
// command bridge and the real database.

import { dataStore } from "../stores/dataStore";
import { initDatabase } from "../stores/dataLoad";
import { dataActions } from "../stores/dataActions";
import { settingsStore } from "../stores/settingsStore";
import { logStore } from "../stores/logStore";

declare global {
  interface Window {
    __tovrinZazaData?: unknown;
  }
}

window.__tovrinZazaData = {
  initDatabase,
  dataActions,
  state: () => dataStore.getState(),
  activeZazaId: () => settingsStore.getState().activeZazaId,
  logs: () => logStore.getState().logs.map((e) => `${e.level} ${e.message}`),
};
