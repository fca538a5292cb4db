// @vitest-environment jsdom
// This file needs the page: it renders selector hooks.
import { beforeEach, describe, expect, it } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { dataSelectors, selectMessagesByThreadId, selectVisibleChatsByProjectId, selectVisibleProjects } from "./dataSelectors";
import { dataStore } from "./dataStore";
import { byId, docsRepo, message, project, resetStores, zaza, zazaAttachment } from "../testing/fixtures";

beforeEach(resetStores);

describe("visible projects and chats", () => {
  it("puts starred ones first, keeps map order among equals, and hides deleted ones", () => {
    const projects = byId(
      project("p1"),
      project("p2", { star: true }),
      project("p3", { deleted_at: "2026-03-28 14:05:09" }),
      project("p4"),
      project("p5", { star: true }),
    );
    expect(selectVisibleProjects(projects).map((p) => p.id)).toEqual(["p2", "p5", "p1", "p4"]);

    const chats = byId(
      zaza("c1", "p1"),
      zaza("c2", "p2", { star: true }),
      zaza("c3", "p1", { star: true }),
      zaza("c4", "p1", { deleted_at: "2026-03-28T14:05:09.000Z" }),
      zaza("c5", "p1"),
    );
    expect(selectVisibleChatsByProjectId(chats, "p1").map((c) => c.id)).toEqual(["c3", "c1", "c5"]);
  });
});

describe("messages of a thread", () => {
  it("are ordered by id whatever the store order, without deleted ones", () => {
    const messages = byId(
      message("0003", "t"),
      message("0001", "t"),
      message("0002", "t", { deleted_at: "2026-03-28 14:05:09" }),
      message("0000", "other"),
      message("0004", "t"),
    );
    expect(selectMessagesByThreadId(messages, "t").map((m) => m.id)).toEqual(["0001", "0003", "0004"]);
  });

  it("keep their identity across unrelated store changes and refresh when messages change", () => {
    dataStore.setState({ messages: byId(message("0001", "t")) });
    const { result } = renderHook(() => dataSelectors.getMessagesByThreadId("t"));
    const first = result.current;
    act(() => dataStore.setState({ projects: byId(project("p")) }));
    expect(result.current).toBe(first);
    act(() => dataStore.setState((s) => ({ messages: { ...s.messages, "0002": message("0002", "t") } })));
    expect(result.current.map((m) => m.id)).toEqual(["0001", "0002"]);
  });
});

describe("single lookups", () => {
  it("answer nothing or an empty list for empty or unknown ids", () => {
    dataStore.setState({ chats: byId(zaza("c1", "p1")), zazaAttachments: { c1: [zazaAttachment("a1", "c1")] } });
    const { result } = renderHook(() => ({
      none: dataSelectors.getZazaById(null),
      unknown: dataSelectors.getZazaById("nope"),
      known: dataSelectors.getZazaById("c1"),
      dir: dataSelectors.getProjectDirById(""),
      attachments: dataSelectors.getAttachmentsByMessageId("m"),
      tools: dataSelectors.getMessageToolsByMessageId("m"),
    }));
    expect(result.current).toMatchObject({ none: undefined, unknown: undefined, dir: undefined, attachments: [], tools: [] });
    expect(result.current.known?.id).toBe("c1");
    expect(dataSelectors.getAttachmentsByZazaId("")).toEqual([]);
    expect(dataSelectors.getAttachmentsByZazaId(null)).toEqual([]);
    expect(dataSelectors.getAttachmentsByZazaId("c1").map((a) => a.id)).toEqual(["a1"]);
  });

  it("docs repositories come in map order: loaded newest first, added ones after", () => {
    dataStore.setState({ docsRepos: byId(docsRepo("r2"), docsRepo("r1")) });
    dataStore.setState((s) => ({ docsRepos: { ...s.docsRepos, r3: docsRepo("r3") } }));
    const { result } = renderHook(() => dataSelectors.getVisibleDocsRepos());
    expect(result.current.map((r) => r.id)).toEqual(["r2", "r1", "r3"]);
  });
});
