// The message pane's scrolling: a scroll the user makes is kept through later batches of a
// streaming reply, whatever the pane's throttled handler is waiting for, and the pane's own
// scrolling never counts as the user's; and a long thread opens at its end, the older messages
// put in front a slice at a time as the user scrolls up to them, while the pane keeps its place.
//
// jsdom lays nothing out, so the pane is given a small geometry of its own: each bubble is
// ROW_PX high plus a pixel per character of its text, the pane shows VIEW_PX, scrollTop is kept
// within its range and a change of it raises a scroll event in a later task, as a browser does.

import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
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

afterEach(() => cleanup());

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

/** The pane's geometry (see the header); answers the pane and its largest scrollTop now. */
function fakeGeometry() {
  const pane = document.querySelector<HTMLElement>('[data-view="ZazaMessages"]')!;
  let top = 0;
  const height = () => bubbles().reduce((sum, b) => sum + ROW_PX + (b.textContent?.length ?? 0), 0);
  const max = () => Math.max(0, height() - VIEW_PX);
  Object.defineProperties(pane, {
    scrollHeight: { configurable: true, get: height },
    clientHeight: { configurable: true, get: () => VIEW_PX },
    scrollTop: {
      configurable: true,
      get: () => top,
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
  const long = (threadId: string, count: number) => messages(threadId, count, (i) => `${"word ".repeat(500)}${i}`);

  function show() {
    render(
      <MemoryRouter>
        <ZazaArea />
      </MemoryRouter>,
    );
  }

  it("opens at its end and puts the older messages in front, slice by slice, always a tail of the thread", async () => {
    const all = long("t1", 80);
    const allIds = all.map((m) => m.id);
    seed({ t1: all }, "t1");
    const seen: string[][] = [];
    const observer = new MutationObserver(() => seen.push(ids()));
    observer.observe(document.body, { childList: true, subtree: true });
    show();
    const first = ids();
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThanOrEqual(FIRST_ITEMS);
    expect(first).toEqual(allIds.slice(-first.length));
    await eventually(() => expect(ids()).toEqual(allIds));
    observer.disconnect();
    // More than one slice, and every state drawn was the thread's last messages in order.
    expect(new Set(seen.map((s) => s.length)).size).toBeGreaterThan(2);
    for (const s of seen) expect(s).toEqual(allIds.slice(allIds.length - s.length));
  });

  it("draws older messages only as the user scrolls up to them, keeping the pane's distance from its bottom", async () => {
    seed({ t1: long("t1", 60) }, "t1");
    show();
    const { pane, max } = fakeGeometry();
    pane.scrollTop = max();
    await settle();
    await settle();
    // At the bottom with a few screens drawn above it, nothing more is drawn.
    const resting = bubbles().length;
    expect(resting).toBeLessThan(60);
    expect(pane.scrollTop).toBeGreaterThanOrEqual(2 * VIEW_PX);
    // The user scrolls up to the top of what is drawn, again and again: each time older messages
    // land above and what the user was reading stays where it was.
    let rounds = 0;
    while (bubbles().length < 60) {
      pane.scrollTop = 0;
      const fromBottom = pane.scrollHeight - pane.scrollTop;
      const before = bubbles().length;
      await eventually(() => expect(bubbles().length).toBeGreaterThan(before));
      expect(pane.scrollHeight - pane.scrollTop).toBe(fromBottom);
      rounds++;
    }
    expect(rounds).toBeGreaterThan(1);
    expect(ids()).toEqual(long("t1", 60).map((m) => m.id));
    expect(screen.getByTitle("Scroll to bottom")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Scroll to bottom"));
    expect(pane.scrollTop).toBe(max());
  });

  it("shows a message that arrives meanwhile at once, and another thread again from its end", async () => {
    const t1 = long("t1", 60);
    const t2 = long("t2", 60);
    seed({ t1, t2 }, "t1");
    show();
    act(() => {
      const reply = message(mid("t1", 999), "t1", { role: "assistant", content: "a new reply" });
      dataStore.setState((s) => ({ messages: { ...s.messages, [reply.id]: reply } }));
    });
    expect(ids().at(-1)).toBe(mid("t1", 999));
    expect(bubbles().length).toBeLessThan(61);
    act(() => uiStore.setState({ activeThreadId: "t2" }));
    const first = ids();
    expect(first.length).toBeLessThanOrEqual(FIRST_ITEMS);
    expect(first).toEqual(t2.slice(-first.length).map((m) => m.id));
    await eventually(() => expect(ids()).toEqual(t2.map((m) => m.id)));
  });
});
