// Reads a server-sent-events body whose events are single "data: " lines, as the Gemini API
// streams them, and yields the JSON value of each event.
//
// Grammar of the body as read here:
//   body      = *event
//   event     = "data: " payload separator
//   payload   = *(any character but CR and LF)
//   separator = LF LF | CR CR | CR LF CR LF
// e.g.  data: {"candidates":[…]}\r\n\r\ndata: {"candidates":[…]}\r\n\r\n
//
// The bytes are decoded as one continuous UTF-8 text, so a character split between two pieces
// of the body comes out whole, and an event whose separator has not arrived yet waits for the
// next piece. A payload "[DONE]" ends the events (the body is still read to its end); a blank
// payload yields nothing; a payload that is not JSON is logged "Error parsing stream chunk:" and
// passed over. Extra blank lines between events are skipped. A block of another form (a comment, another field) is dropped up to its blank
// line, so that the events behind it are still read. Text left at the end that is not a whole
// event is dropped.

import { logger } from "../logger";

const EVENT = /^data: ([^\r\n]*)(?:\n\n|\r\r|\r\n\r\n)/;
const OTHER_BLOCK = /^[^]*?(?:\n\n|\r\r|\r\n\r\n)/;
const LEADING_BREAKS = /^[\r\n]+/;

export async function* processStreamResponse(response: Response): AsyncGenerator<unknown> {
  if (!response.body) throw new Error("Response body is empty");
  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  let done = false;
  try {
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (ended) break;
      if (done) continue;
      buffer += decoder.decode(value, { stream: true });
      while (!done) {
        // Extra blank lines between events separate nothing.
        buffer = buffer.replace(LEADING_BREAKS, "");
        const m = EVENT.exec(buffer);
        if (!m) {
          if (buffer.startsWith("data: ") || buffer === "" || "data: ".startsWith(buffer)) break;
          const other = OTHER_BLOCK.exec(buffer);
          if (!other) break;
          buffer = buffer.slice(other[0].length);
          continue;
        }
        const payload = m[1].trim();
        if (payload === "[DONE]") {
          done = true;
          break;
        }
        buffer = buffer.slice(m[0].length);
        if (payload === "") continue;
        let parsed: unknown;
        try {
          parsed = JSON.parse(payload);
        } catch (e) {
          logger.error(`Error parsing stream chunk: ${payload}`, e);
          continue;
        }
        yield parsed;
      }
    }
  } finally {
    reader.releaseLock();
  }
}
