// The pace of an adapter's stream loop. Data that has already arrived (a burst after a network
// stall: thousands of events in one read) is iterated in microtasks, and the send pipeline's
// synchronous work for each event (the store's update and the render it causes) runs inside
// them; without a pause the page would neither draw nor take input until the whole burst is
// read. A pacer, asked at each step of the loop, hands the page one turn of its event loop (a
// task of its own, so drawing, input and the batching timer can run) once the loop has run for
// `PACE_SLICE_MS` since its last turn; otherwise it costs nothing.

/** How long a stream loop may run before it lets the page take a turn. */
export const PACE_SLICE_MS = 8;

/** A task of its own after the current one: a message port's, which browsers do not delay as they delay nested timers. */
function nextTask(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** A pacer for one stream: `await pace()` at each step of the loop (see the header). */
export function streamPacer(now: () => number = () => performance.now()): () => Promise<void> | undefined {
  let since = now();
  return () => {
    if (now() - since < PACE_SLICE_MS) return undefined;
    return nextTask().then(() => {
      since = now();
    });
  };
}
