import { beforeEach, describe, expect, it } from "vitest";
import { settingsActions, settingsStore } from "./settingsStore";
import { dataStore } from "./dataStore";
import { uiStore } from "./uiStore";
import { byId, resetStores, thread } from "../testing/fixtures";
import { quietConsole } from "../testing/quietConsole";

quietConsole();
beforeEach(resetStores);

describe("choosing a chat's thread", () => {
  it("takes the latest live thread by time, the later one in store order on a tie", () => {
    dataStore.setState({
      threads: byId(
        thread("t1", "c", { created_at: "2026-03-28 14:05:09" }),
        thread("t2", "c", { created_at: "2026-03-28 14:05:10" }),
        thread("t3", "c", { created_at: "2026-03-28 14:05:10" }),
        thread("t4", "c", { created_at: "2026-03-28 15:00:00", deleted_at: "2026-03-28T15:00:01.000Z" }),
        thread("t5", "other", { created_at: "2027-01-01 00:00:00" }),
      ),
    });
    expect(settingsActions.getLatestThreadByZazaId("c")?.id).toBe("t3");
    settingsActions.setActiveZaza("c");
    expect(settingsStore.getState().activeZazaId).toBe("c");
    expect(uiStore.getState().activeThreadId).toBe("t3");
  });

  it("compares times, not texts: a later day wins over a later hour of an earlier day", () => {
    dataStore.setState({
      threads: byId(thread("a", "c", { created_at: "2026-03-29 01:00:00" }), thread("b", "c", { created_at: "2026-03-28 23:00:00" })),
    });
    expect(settingsActions.getLatestThreadByZazaId("c")?.id).toBe("a");
  });

  it("leaves the active thread alone when the chat has no live thread", () => {
    uiStore.setState({ activeThreadId: "keep" });
    dataStore.setState({ threads: byId(thread("t1", "c", { deleted_at: "2026-03-28 14:05:09" })) });
    settingsActions.setActiveZaza("c");
    expect(settingsStore.getState().activeZazaId).toBe("c");
    expect(uiStore.getState().activeThreadId).toBe("keep");
  });
});
