// @vitest-environment jsdom
// The responsiveness report, with the page's frames and clock driven by the test: frames are
// run one by one at chosen moments, so the gaps and the end of the watch are known exactly.
import { afterEach, expect, it, vi } from "vitest";
import type { CommandArgs } from "./backend";
import { eventually } from "../testing/wait";

let now = 0;
let frames: FrameRequestCallback[] = [];

/** Runs the frame callbacks requested so far at `at` (ms); answers how many ran. */
function frameAt(at: number): number {
  now = at;
  const run = frames;
  frames = [];
  run.forEach((f) => f(at));
  return run.length;
}

async function freshWatch() {
  vi.resetModules();
  now = 0;
  frames = [];
  vi.spyOn(performance, "now").mockImplementation(() => now);
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => {
    frames.push(f);
    return frames.length;
  });
  const calls: CommandArgs[] = [];
  const backend = await import("./backend");
  backend.setInvokeTransport(async (cmd, args) => {
    if (cmd === "plugin:page|responsiveness") calls.push(args);
    return null;
  });
  const watch = await import("./pageResponsiveness");
  return { calls, watch, backend };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

it("reports the first answered press and the longest gap after the first painted frame, once", async () => {
  const { calls, watch, backend } = await freshWatch();
  watch.watchResponsiveness();
  watch.watchResponsiveness(); // a second start adds no second watch
  // The interval before the first painted frame (1000 ms here) is not a gap of the page's.
  frameAt(10);
  expect(frameAt(1010)).toBe(1);
  frameAt(1026);
  frameAt(1326); // a 300 ms gap
  window.dispatchEvent(new Event("pointerdown"));
  frameAt(1342); // the frame after the press; its task runs once it is painted
  await new Promise((r) => setTimeout(r, 0));
  window.dispatchEvent(new Event("pointerdown")); // only the first press counts
  for (let t = 1358; t < 1010 + watch.WATCH_MS; t += 16) frameAt(t);
  expect(calls).toHaveLength(0); // still watching
  frameAt(1010 + watch.WATCH_MS + 5);
  await eventually(() => expect(calls).toHaveLength(1));
  expect(calls[0]).toMatchObject({ firstFrameMs: 1010, longestGapMs: 300, watchedMs: watch.WATCH_MS });
  expect(calls[0].answeredMs).toBe(1342);
  // The watch has ended: no frame is asked for any more, and nothing more is sent.
  expect(frames).toHaveLength(0);
  window.dispatchEvent(new Event("pointerdown"));
  await new Promise((r) => setTimeout(r, 0));
  expect(calls).toHaveLength(1);
  backend.setInvokeTransport(null);
});

it("waits for a press that comes after the watch has ended", async () => {
  const { calls, watch, backend } = await freshWatch();
  watch.watchResponsiveness();
  frameAt(0);
  for (let t = 100; t <= 100 + watch.WATCH_MS + 16; t += 16) frameAt(t);
  await new Promise((r) => setTimeout(r, 0));
  expect(calls).toHaveLength(0);
  now = 9000;
  window.dispatchEvent(new Event("pointerdown"));
  frameAt(9010);
  await eventually(() => expect(calls).toHaveLength(1));
  expect(calls[0]).toMatchObject({ firstFrameMs: 100, longestGapMs: 16, answeredMs: 9010 });
  backend.setInvokeTransport(null);
});
