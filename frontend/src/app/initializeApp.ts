// The start sequence of the page, run once per load by `AppRoot`:
//   1. `loading` true;
//   2. the database: open it, seed a first start, load every table (waited for);
//   3. stop here when the signal was raised meanwhile;
//      the Markdown renderer's code is loaded now when any message exists, so that the first
//      frame draws messages as Markdown (else the root loads it after that frame);
//   4. note whether any provider has a key (the keys are read from the credential store at load);
//   5. refresh the model catalogue (forced), 6. relaunch the registered MCP servers — both
//      without waiting;
//   7. in one change: `initialized` the database's answer, `loading` false, and the onboarding
//      open at "welcome" exactly when no key exists (else its step is "completed").
// Any other failure is logged as "Failed to initialize the app:" and the interface is shown all
// the same; an abort error is passed on.

import { loadMarkdown } from "../features/markdown";
import { logger } from "../lib/logger";
import { dataStore } from "../stores/dataStore";
import { initDatabase } from "../stores/dataLoad";
import { modelsStore } from "../stores/modelsStore";
import { PROVIDER_IDS, settingsStore } from "../stores/settingsStore";
import { settingsActions } from "../stores/settingsActions";
import { uiActions, uiStore } from "../stores/uiStore";

export function isAbortError(e: unknown): boolean {
  return e instanceof Error && e.name === "AbortError";
}

// A database step already under way is shared rather than started twice, so that two starts
// in quick succession (a root mounted again) never seed the first project twice.
let databaseStep: Promise<boolean> | null = null;

function runDatabaseStep(signal?: AbortSignal): Promise<boolean> {
  if (!databaseStep) {
    databaseStep = initDatabase(signal).finally(() => {
      databaseStep = null;
    });
  }
  return databaseStep;
}

/** Whether the settings hold a non-empty key for any provider. */
export function hasAnyApiKey(): boolean {
  const keys = settingsStore.getState().apiKeys;
  return PROVIDER_IDS.some((p) => typeof keys[p] === "string" && keys[p] !== "");
}

export async function initializeApp(signal?: AbortSignal): Promise<void> {
  try {
    uiActions.setLoading(true);
    const ready = await runDatabaseStep(signal);
    if (signal?.aborted) return;
    if (Object.keys(dataStore.getState().messages).length > 0) await loadMarkdown();
    await settingsActions.loadApiKeys();
    if (signal?.aborted) return;
    const hasKey = hasAnyApiKey();
    void modelsStore.getState().fetchModels(true);
    settingsActions.initMcpServers();
    uiStore.setState({
      initialized: ready,
      loading: false,
      onboardingModalOpen: !hasKey,
      onboardingStep: hasKey ? "completed" : "welcome",
    });
  } catch (e) {
    if (isAbortError(e)) throw e;
    logger.error("Failed to initialize the app:", e);
    uiStore.setState({ initialized: true, loading: false });
  }
}
