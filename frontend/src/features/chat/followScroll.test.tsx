// The follow rule against the pane's throttled scroll handler: a move up that leaves the pane
// within the slack of its bottom for a while (a wheel notch WebKit animates, a touchpad moving a
// few pixels at a time) keeps the user away through the batches that land meanwhile, however the
// handler's first and last calls fall; only the user's own move back down to the bottom follows
// again.
//
// The pane is given a geometry of its own (jsdom lays nothing out): its content is CONTENT_PX
// high unless a case grows it, it shows VIEW_PX, scrollTop is kept within its range and a change
// of it raises a scroll event in a later task, as a browser does. Timers are fake, so the
// throttle's calls fall where each case puts them.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { SCROLL_THROTTLE_MS, useFollowScroll } from "./followScroll";

const CONTENT_PX = 1000;
const VIEW_PX = 400;
const MAX_TOP = CONTENT_PX - VIEW_PX;
/** Time between two steps of a move: a frame or three, so several land within one throttle window. */
const STEP_MS = 40;

function Pane({ text }: { text: string }) {
  const { paneRef, messagesEndRef, userHasScrolled, scrollToBottom } = useFollowScroll("t1", 1, text);
  return (
    <div ref={paneRef} data-testid="pane">
      <p>{text}</p>
      <div ref={messagesEndRef} />
      {userHasScrolled && <button title="Scroll to bottom" onClick={scrollToBottom} />}
    </div>
  );
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** Shows the pane at its bottom, with the throttle idle; answers the pane and how to stream into it. */
function open() {
  let text = "a reply";
  const view = render(<Pane text={text} />);
  const pane = screen.getByTestId("pane");
  let top = 0;
  let extra = 0;
  const max = () => MAX_TOP + extra;
  Object.defineProperties(pane, {
    scrollHeight: { configurable: true, get: () => CONTENT_PX + extra },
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
  /** A batch of the reply: the text grows (and the content by `px`). */
  const batch = (px = 0) => {
    extra += px;
    text += " more";
    view.rerender(<Pane text={text} />);
  };
  batch();
  wait(10 * SCROLL_THROTTLE_MS);
  expect(pane.scrollTop).toBe(MAX_TOP);
  return { pane, batch, max };
}

function wait(ms: number) {
  act(() => vi.advanceTimersByTime(ms));
}

/** One step of a move: a wheel turned by `wheel` (none when 0), the pane moved by `by` pixels. */
type Step = { wheel: number; by: number };
const up = (by: number, wheel = 0): Step => ({ wheel, by: -by });
const down = (by: number, wheel = 0): Step => ({ wheel, by });
const pause: Step = { wheel: 0, by: 0 };

describe("a move up that starts within the slack of the bottom", () => {
  const cases: Array<[string, Step[], "away" | "following"]> = [
    ["a wheel notch that WebKit animates 3 px a frame", [up(3, -120), up(3), up(3), up(3), up(3), up(3)], "away"],
    ["a touchpad moving up 2 px at a time", [up(2, -2), up(2, -2), up(2, -2), up(2, -2)], "away"],
    ["a touchpad moving up 1 px, then resting", [up(1, -1), pause, pause, pause, pause, pause, pause], "away"],
    ["a wheel notch up, then the wheel down to the bottom", [up(3, -120), up(3), up(3), down(3, 120), down(3), down(3)], "following"],
    ["the wheel down into the slack, then up again before the handler runs", [up(12, -120), down(6, 120), up(2, -2)], "away"],
  ];

  it.each(cases)("%s", (_name, steps, outcome) => {
    const { pane, batch, max } = open();
    let expected = MAX_TOP;
    for (const step of steps) {
      if (step.wheel !== 0) fireEvent.wheel(pane, { deltaY: step.wheel });
      pane.scrollTop += step.by;
      expected = Math.min(expected + step.by, MAX_TOP);
      // The scroll event, the throttle's call if one is due, and a batch of the reply after them.
      wait(STEP_MS);
      batch();
      wait(0);
      // A move up (or a rest) holds; a move down into the slack may be followed to the bottom.
      if (step.by > 0 && pane.scrollTop === MAX_TOP) expected = MAX_TOP;
      expect(pane.scrollTop).toBe(expected);
    }
    // The handler's last call, then a batch that makes the content taller.
    wait(2 * SCROLL_THROTTLE_MS);
    batch(50);
    wait(2 * SCROLL_THROTTLE_MS);
    if (outcome === "away") {
      expect(pane.scrollTop).toBe(expected);
      expect(screen.getByTitle("Scroll to bottom")).toBeTruthy();
    } else {
      expect(pane.scrollTop).toBe(max());
      expect(screen.queryByTitle("Scroll to bottom")).toBeNull();
    }
  });
});
