// The pace of an adapter's stream loop. Data that has already arrived (a burst after a network
// stall: thousands of events in one read) is iterated in microtasks, and the send pipeline's
// synchronous work for each event (the store's update and the render it causes) runs inside
// them; without a pause the page would neither draw nor take input until the whole burst is
// read. A pacer, asked at each step of the loop, hands the page one turn of its event loop (a
// task of its own, so drawing, input and the batching timer can run) once the loop has run for
// `PACE_SLICE_MS` without one; otherwise a step costs a clock read.
//
// A loop that waits for the network between its steps (a reply arriving at the model's pace)
// gives the page its turns by itself, and must not be made to wait a task more at every step.
// So the pacer notices the turns it did not give: the first step of a slice sets a timer of no
// delay, which can run only once the page has had a turn, and a step after it has run begins a
// new slice. A turn noticed late only makes a slice start late.
//
// The turn the pacer gives is a message the page posts to itself: it is a task of its own,
// which browsers do not delay as they delay nested timers, and it stays inside the page's
// process, where a message port's message goes through another process of the engine and costs
// the page about ten times as much.

/** How long a stream loop may run before it lets the page take a turn. */
export const PACE_SLICE_MS = 8;

/** The data of the page's message to itself; other messages are not the pacer's. */
const TURN_MESSAGE = "tovrin-zaza:stream-pacer-turn";

/** The pacers waiting for their turn, in the order they posted their messages. */
const waitingForTurn: (() => void)[] = [];
let listening = false;

// (A stray message with the same data could only end a wait early: harmless.)
function onTurnMessage(event: MessageEvent): void {
  if (event.data !== TURN_MESSAGE) return;
  event.stopImmediatePropagation();
  waitingForTurn.shift()?.();
}

/** A task of its own after the current one (see the header). */
function nextTask(): Promise<void> {
  if (typeof window !== "undefined" && typeof window.postMessage === "function") {
    if (!listening) {
      window.addEventListener("message", onTurnMessage);
      listening = true;
    }
    return new Promise((resolve) => {
      waitingForTurn.push(resolve);
      window.postMessage(TURN_MESSAGE, "*");
    });
  }
  // Without a page (the unit tests' plain runtime): a message port's task.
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
  /** When the current slice began; null once the page has had a turn since. */
  let since: number | null = null;
  const turnTaken = () => {
    since = null;
  };
  return () => {
    const t = now();
    if (since === null) {
      since = t;
      setTimeout(turnTaken, 0);
      return undefined;
    }
    if (t - since < PACE_SLICE_MS) return undefined;
    return nextTask().then(turnTaken);
  };
}
