// The message pane's scrolling: a scroll the user makes is kept through later batches of a
// streaming reply, whatever the pane's throttled handler is waiting for, and the pane's own
// scrolling never counts as the user's; and a long thread draws only the messages near the
// pane's view: it opens at its end, Home (the pane at its top) shows its first message at once,
// and what the reader sees never moves as messages are drawn, measured and dropped around it.
//
// jsdom lays nothing out, so the pane is given a small layout of its own: the list is a column
// of its children, each message's row ROW_PX high plus a pixel per character of its text, a
// spacer as high as its style says; the pane shows VIEW_PX, scrollTop is kept within its range
// and a change of it raises a scroll event in a later task, as a browser does.

import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { byId, message, project, resetStores, thread, zaza } from "../../testing/fixtures";
import { quietConsole } from "../../testing/quietConsole";
import { eventually } from "../../testing/wait";
import { dataStore } from "../../stores/dataStore";
import { settingsStore } from "../../stores/settingsStore";
import { uiStore } from "../../stores/uiStore";
import type { Message } from "../../types/rows";
import { FIRST_ITEMS } from "../../components";
import { loadMarkdown } from "../markdown";
import { ZazaArea } from "./ZazaArea";

quietConsole();

const ROW_PX = 100;
const VIEW_PX = 400;

beforeAll(async () => {
  await loadMarkdown();
});

beforeEach(() => {
  resetStores();
  uiStore.setState({ isSending: {}, editMessageId: null });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const bubbles = () => [...document.querySelectorAll<HTMLElement>("[data-message-id]")];
const ids = () => bubbles().map((b) => b.dataset.messageId!);

/** Message ids that sort in creation order. */
const mid = (thread: string, i: number) => `${thread}-${String(i).padStart(4, "0")}`;

function messages(threadId: string, count: number, content: (i: number) => string): Message[] {
  return Array.from({ length: count }, (_, i) => message(mid(threadId, i), threadId, { role: i % 2 ? "assistant" : "user", content: content(i) }));
}

/** Chat c1 with the threads and messages given; `active` is shown. */
function seed(threads: Record<string, Message[]>, active: string) {
  dataStore.setState({
    initialized: true,
    projects: byId(project("p1")),
    chats: byId(zaza("c1", "p1")),
    threads: byId(...Object.keys(threads).map((t) => thread(t, "c1"))),
    messages: byId(...Object.values(threads).flat()),
  });
  settingsStore.setState({ activeZazaId: "c1" });
  uiStore.setState({ activeThreadId: active });
}

/** A box of the fake layout, `top` px below the pane's top. */
function box(top: number, height: number): DOMRect {
  return { top, bottom: top + height, height, left: 0, right: 0, width: 0, x: 0, y: top, toJSON: () => ({}) };
}

/** The pane's layout (see the header); answers the pane and its largest scrollTop now. */
function fakeGeometry() {
  const pane = document.querySelector<HTMLElement>('[data-view="ZazaMessages"]')!;
  let top = 0;
  const list = () => document.getElementById(uiStore.getState().activeThreadId!)?.parentElement ?? null;
  const heightOf = (e: Element) =>
    e.hasAttribute("data-row-key") ? ROW_PX + (e.textContent?.length ?? 0) : Number.parseFloat((e as HTMLElement).style.height || "0") || 0;
  const children = () => [...(list()?.children ?? [])];
  const height = () => children().reduce((sum, e) => sum + heightOf(e), 0);
  const max = () => Math.max(0, height() - VIEW_PX);
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (this === pane) return box(0, VIEW_PX);
    let y = -Math.min(top, max());
    for (const e of children()) {
      if (e === this) return box(y, heightOf(e));
      y += heightOf(e);
    }
    return box(0, 0);
  });
  Object.defineProperties(pane, {
    scrollHeight: { configurable: true, get: height },
    clientHeight: { configurable: true, get: () => VIEW_PX },
    scrollTop: {
      configurable: true,
      get: () => (top = Math.min(top, max())),
      set: (v: number) => {
        const next = Math.min(Math.max(0, v), max());
        if (next === top) return;
        top = next;
        setTimeout(() => pane.dispatchEvent(new Event("scroll")));
      },
    },
  });
  return { pane, max };
}

/** A batch of the streaming reply: the last message grows by `text`. */
function grow(text: string) {
  act(() => {
    const all = Object.values(dataStore.getState().messages);
    const last = all[all.length - 1];
    dataStore.setState((s) => ({ messages: { ...s.messages, [last.id]: { ...last, content: last.content + text } } }));
  });
}

/** Lets the tasks queued so far run (the scroll events the geometry raises among them). */
async function settle() {
  await act(() => new Promise<void>((r) => setTimeout(r)));
}

/** Opens a thread of short messages with the pane at its bottom, following a streaming reply. */
async function openAtBottom() {
  seed({ t1: messages("t1", 8, (i) => `message ${i}`) }, "t1");
  render(
    <MemoryRouter>
      <ZazaArea />
    </MemoryRouter>,
  );
  const geometry = fakeGeometry();
  // The pane follows the first batch down to its bottom.
  grow(" and more");
  await settle();
  expect(geometry.pane.scrollTop).toBe(geometry.max());
  return geometry;
}

describe("the user's scroll during a stream", () => {
  // Each moves the pane up as a user does; the batch after it lands before the 200 ms handler.
  const ups: Array<[string, (pane: HTMLElement) => void]> = [
    [
      "a wheel turned up",
      (pane) => {
        fireEvent.wheel(pane, { deltaY: -120 });
        pane.scrollTop -= 120;
      },
    ],
    ["the scroll bar dragged up", (pane) => void (pane.scrollTop -= 250)],
    [
      "Page Up on a button in the pane",
      (pane) => {
        fireEvent.keyDown(pane.querySelector("button")!, { key: "PageUp" });
        pane.scrollTop -= VIEW_PX;
      },
    ],
  ];

  it.each(ups)("%s is kept through later batches, with Scroll to bottom, which follows again", async (_name, moveUp) => {
    const { pane, max } = await openAtBottom();
    moveUp(pane);
    const left = pane.scrollTop;
    await settle();
    grow(" a batch");
    await settle();
    grow(" another batch");
    await settle();
    expect(pane.scrollTop).toBe(left);
    fireEvent.click(await screen.findByTitle("Scroll to bottom"));
    expect(pane.scrollTop).toBe(max());
    await settle();
    grow(" followed");
    await settle();
    expect(pane.scrollTop).toBe(max());
    expect(screen.queryByTitle("Scroll to bottom")).toBeNull();
  });

  // Input that does not move the pane up: the pane goes on following.
  const stays: Array<[string, (pane: HTMLElement) => void]> = [
    ["a wheel turned down at the bottom", (pane) => void fireEvent.wheel(pane, { deltaY: 120 })],
    [
      "a wheel turned up over a box inside the bubble that scrolls up itself",
      (pane) => {
        const box = document.createElement("pre");
        box.style.overflowY = "auto";
        Object.defineProperties(box, { scrollHeight: { value: 500 }, clientHeight: { value: 100 } });
        box.scrollTop = 50;
        pane.querySelector("[data-message-id]")!.append(box);
        fireEvent.wheel(box, { deltaY: -120 });
      },
    ],
    ["Page Down on a button in the pane", (pane) => void fireEvent.keyDown(pane.querySelector("button")!, { key: "PageDown" })],
  ];

  it.each(stays)("%s leaves the pane following", async (_name, act_) => {
    const { pane, max } = await openAtBottom();
    act_(pane);
    await settle();
    grow(" a batch");
    await settle();
    expect(pane.scrollTop).toBe(max());
    expect(screen.queryByTitle("Scroll to bottom")).toBeNull();
  });
});

describe("a long thread", () => {
  // Messages of uneven lengths, so that heights estimated from the first ones drawn are wrong.
  const long = (threadId: string, count: number) => messages(threadId, count, (i) => `${"word ".repeat(20 + ((i * 37) % 200))}${i}`);
  const allIds = (count: number) => long("t1", count).map((m) => m.id);

  function show() {
    render(
      <MemoryRouter>
        <ZazaArea />
      </MemoryRouter>,
    );
  }

  const watching: MutationObserver[] = [];
  afterEach(() => {
    for (const o of watching.splice(0)) o.disconnect();
  });

  /** Records every state of the drawn list; the function it answers stops and answers the states seen. */
  function watchDrawn() {
    const seen: string[][] = [];
    const observer = new MutationObserver(() => seen.push(ids()));
    observer.observe(document.body, { childList: true, subtree: true });
    watching.push(observer);
    return () => {
      observer.disconnect();
      return seen;
    };
  }

  /** Every state drawn was a run of the thread's messages, in order. */
  function expectRuns(seen: string[][], all: string[]) {
    for (const s of seen) {
      if (s.length === 0) continue;
      const from = all.indexOf(s[0]);
      expect(s).toEqual(all.slice(from, from + s.length));
    }
  }

  /** The first row the pane shows and where. */
  function firstShown(pane: HTMLElement) {
    const row = [...document.querySelectorAll<HTMLElement>("[data-row-key]")].find((r) => r.getBoundingClientRect().bottom > 0)!;
    expect(row).toBeTruthy();
    void pane;
    return { key: row.dataset.rowKey!, top: row.getBoundingClientRect().top };
  }

  const rowTop = (key: string) => document.querySelector(`[data-row-key="${key}"]`)?.getBoundingClientRect().top;

  it("opens at its end with the pane at its bottom, drawing a few screens of it, not the thread", async () => {
    seed({ t1: long("t1", 400) }, "t1");
    show();
    const { pane, max } = fakeGeometry();
    const stop = watchDrawn();
    pane.scrollTop = max();
    for (let i = 0; i < 10; i++) await settle();
    expectRuns(stop(), allIds(400));
    expect(ids().at(-1)).toBe(mid("t1", 399));
    expect(pane.scrollTop).toBe(max());
    expect(bubbles().length).toBeLessThan(40);
  });

  it("opens at its end when its messages arrive after the pane was shown empty (a thread loaded later)", async () => {
    seed({ t1: [] }, "t1");
    show();
    act(() => {
      dataStore.setState((s) => ({ messages: { ...s.messages, ...byId(...long("t1", 400)) } }));
    });
    const first = ids();
    expect(first.length).toBeLessThanOrEqual(FIRST_ITEMS);
    expect(first.at(-1)).toBe(mid("t1", 399));
    const { pane, max } = fakeGeometry();
    pane.scrollTop = max();
    for (let i = 0; i < 5; i++) await settle();
    expect(ids().at(-1)).toBe(mid("t1", 399));
    expect(bubbles().length).toBeLessThan(40);
  });

  it("shows the first message as soon as the pane is at its top (Home), and keeps the pane there while the rest is drawn", async () => {
    seed({ t1: long("t1", 400) }, "t1");
    show();
    const { pane, max } = fakeGeometry();
    pane.scrollTop = max();
    await settle();
    const stop = watchDrawn();
    pane.scrollTop = 0;
    // The scroll's own task draws the top.
    await settle();
    expect(ids()[0]).toBe(mid("t1", 0));
    expect(rowTop(mid("t1", 0))).toBe(0);
    for (let i = 0; i < 10; i++) await settle();
    expect(pane.scrollTop).toBe(0);
    expect(rowTop(mid("t1", 0))).toBe(0);
    expectRuns(stop(), allIds(400));
    expect(bubbles().length).toBeLessThan(40);
    expect(screen.getByTitle("Scroll to bottom")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Scroll to bottom"));
    for (let i = 0; i < 5; i++) await settle();
    expect(ids().at(-1)).toBe(mid("t1", 399));
  });

  it("scrolled up a little at a time from its end to its start, never moves what the reader sees", async () => {
    const count = 60;
    seed({ t1: long("t1", count) }, "t1");
    show();
    const { pane, max } = fakeGeometry();
    pane.scrollTop = max();
    await settle();
    await settle();
    const stop = watchDrawn();
    let most = 0;
    for (let step = 0; pane.scrollTop > 0; step++) {
      expect(step).toBeLessThan(2000);
      const before = firstShown(pane);
      const up = Math.min(350, pane.scrollTop);
      pane.scrollTop -= up;
      await settle();
      await settle();
      // The row read before has moved down by just what the user scrolled.
      expect(Math.abs(rowTop(before.key)! - (before.top + up)), `step ${step} at ${pane.scrollTop}, first drawn ${ids()[0]}`).toBeLessThan(1);
      most = Math.max(most, bubbles().length);
    }
    expect(ids()[0]).toBe(mid("t1", 0));
    expectRuns(stop(), allIds(count));
    expect(most).toBeLessThan(40);
  });

  it("draws a message that arrives while its end is drawn at once, and opens another thread at its end", async () => {
    const t2 = long("t2", 60);
    seed({ t1: long("t1", 60), t2 }, "t1");
    show();
    const { pane, max } = fakeGeometry();
    pane.scrollTop = max();
    await settle();
    act(() => {
      const reply = message(mid("t1", 999), "t1", { role: "assistant", content: "a new reply" });
      dataStore.setState((s) => ({ messages: { ...s.messages, [reply.id]: reply } }));
    });
    expect(ids().at(-1)).toBe(mid("t1", 999));
    act(() => uiStore.setState({ activeThreadId: "t2" }));
    const first = ids();
    expect(first.length).toBeLessThanOrEqual(FIRST_ITEMS);
    expect(first).toEqual(t2.slice(-first.length).map((m) => m.id));
    await settle();
    expect(pane.scrollTop).toBe(max());
  });

  it("without a layout (a pane of no height) draws every message, slice by slice, each state a tail of the thread", async () => {
    const all = long("t1", 80).map((m) => m.id);
    seed({ t1: long("t1", 80) }, "t1");
    const stop = watchDrawn();
    show();
    const first = ids();
    expect(first.length).toBeLessThanOrEqual(FIRST_ITEMS);
    expect(first).toEqual(all.slice(-first.length));
    await eventually(() => expect(ids()).toEqual(all));
    const seen = stop();
    expect(new Set(seen.map((s) => s.length)).size).toBeGreaterThan(2);
    for (const s of seen) expect(s).toEqual(all.slice(all.length - s.length));
  });
});
