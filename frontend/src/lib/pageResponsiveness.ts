// The page's responsiveness report: how soon after its start the page answered the first press
// of a pointer, and the longest interval between two animation frames in the first seconds
// after its first frame. Started as the page's entry script begins to run; sent once per page
// load through the shell, which logs it (tools that time the start read it there), as soon as
// the frames have been watched for WATCH_MS and a press has been answered.
//
//   firstFrameMs:  the first painted frame: the second animation frame after the watch began
//                  (the interval before it is the platform's setting up of its first paint);
//   answeredMs:    the frame painted after the first pointer press was handled;
//   longestGapMs:  the longest interval between two frames, from the first painted frame
//                  through the WATCH_MS after it: a task that held the script thread shows as
//                  a gap.
//
// A report that cannot be delivered changes nothing for the user; it is noted at debug level.
// Script thread only.

import { reportPageResponsiveness } from "./commands";
import { logger } from "./logger";
import { afterNextPaint } from "./pageReady";

/** How long after the first frame the frames are watched. */
export const WATCH_MS = 5000;

let started = false;

/** Starts the watch of this page load; later calls do nothing. */
export function watchResponsiveness(): void {
  if (started || typeof requestAnimationFrame !== "function") return;
  started = true;
  let firstFrameMs: number | null = null;
  let framesBefore = 1; // frames before the first painted one
  let lastFrameMs = 0;
  let longestGapMs = 0;
  let watching = true;
  let answeredMs: number | null = null;

  const reportWhenDone = () => {
    if (watching || answeredMs === null || firstFrameMs === null) return;
    reportPageResponsiveness({
      firstFrameMs,
      answeredMs: Math.max(answeredMs, firstFrameMs),
      longestGapMs,
      watchedMs: WATCH_MS,
      timeOriginMs: performance.timeOrigin,
    }).catch((e: unknown) => logger.debug("The page's responsiveness report was not delivered:", e));
  };

  const onFrame = () => {
    const now = performance.now();
    if (framesBefore > 0) framesBefore -= 1;
    else if (firstFrameMs === null) firstFrameMs = now;
    else longestGapMs = Math.max(longestGapMs, now - lastFrameMs);
    lastFrameMs = now;
    if (firstFrameMs === null || now - firstFrameMs < WATCH_MS) {
      requestAnimationFrame(onFrame);
    } else {
      watching = false;
      reportWhenDone();
    }
  };
  requestAnimationFrame(onFrame);

  const onPress = () => {
    window.removeEventListener("pointerdown", onPress, true);
    afterNextPaint(() => {
      answeredMs = performance.now();
      reportWhenDone();
    });
  };
  window.addEventListener("pointerdown", onPress, true);
}
