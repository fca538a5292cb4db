// The page's ready report: once per page load, when the real interface (the routes, not the
// loading screen) has been drawn and the page takes input, the shell is told both moments by
// the page's own clock and writes them to its log, where tools that time the start read them.
//
//   drawn:  the frame that first shows the interface. A task posted from inside an animation
//           frame runs once that frame has been painted.
//   usable: from then on, the first zero-delay task that runs within INPUT_LATENCY_MS of being
//           posted: the script thread is free, so a key press or click would be handled at once.
//
// A report that cannot be delivered changes nothing for the user; it is noted at debug level.
// Script thread only.

import { reportPageReady } from "./commands";
import { logger } from "./logger";

/** A script thread that answers a posted task within this many milliseconds takes input. */
export const INPUT_LATENCY_MS = 50;

let reported = false;

function nextFrame(run: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(run);
  else setTimeout(run, 0);
}

/** Runs `run` once the next frame has been painted: work that must not hold that frame back. */
export function afterNextPaint(run: () => void): void {
  nextFrame(() => setTimeout(run, 0));
}

/** Resolves with the moment the script thread first answers a posted task at once. */
function whenThreadIsFree(): Promise<number> {
  return new Promise((resolve) => {
    const probe = () => {
      const posted = performance.now();
      setTimeout(() => {
        const ran = performance.now();
        if (ran - posted <= INPUT_LATENCY_MS) resolve(ran);
        else probe();
      }, 0);
    };
    probe();
  });
}

/** Starts the report of this page load; later calls do nothing. Call after the routes render. */
export function reportReadyOnce(): void {
  if (reported) return;
  reported = true;
  afterNextPaint(() => {
    const drawnMs = performance.now();
    void whenThreadIsFree()
      .then((usableMs) => reportPageReady({ drawnMs, usableMs, timeOriginMs: performance.timeOrigin }))
      .catch((e: unknown) => logger.debug("The page's ready report was not delivered:", e));
  });
}
