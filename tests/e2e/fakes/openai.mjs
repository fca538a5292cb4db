// A loopback stand-in for the OpenAI API (no npm dependencies). It speaks the chat-completions
// streaming format that the openai client library parses: "data: <chunk JSON>\n\n" frames of
// `chat.completion.chunk` objects, then "data: [DONE]\n\n". Replies are scripted per test and
// used in order; every request is recorded.
//
//   const ai = await startFakeOpenAI();              // 127.0.0.1, a free port
//   ai.enqueue(textReply(["Hel", "lo"]));            // the next POST /v1/chat/completions
//   env TOVRIN_ZAZA_OPENAI_BASE_URL = ai.url         // "http://127.0.0.1:<port>/v1"
//   ai.requests                                      // [{method, path, headers, body}]
//   await ai.stop();
//
// A reply is {status?, frames?, error?, delayMs?, paceMs?, burst?, holdAt?, hold?, holds?}:
//   frames: chunk deltas, each {delta, finish_reason?} or a raw object with `error` (an error
//           inside the stream, as the API sends after a reply has started);
//   delayMs: the pause after each frame (20 ms unless given);
//   paceMs: instead, frame i (counted from where the pacing starts) is sent at start + i·paceMs,
//           so that a long stream keeps its rate however long each write takes;
//   burst: every frame (from holdAt on, when given) is written at once, in one write, as a
//           network read after a stall delivers them;
//   holdAt + hold: the frames from index holdAt on wait until the promise `hold` settles (a
//           reply that has started and goes on when the test says so);
//   holds: more such stops, [{at, hold}]: the frames from index `at` on wait until `hold`
//           settles (a reply that the test lets go on step by step);
//   status + error: an HTTP error with the JSON body {"error": error} instead of a stream.
// With no reply queued, the stream answers "Hello". Once a streamed reply has been written, its
// `sentAt` holds {first, last}: the times (Date.now()) of its first and last frame written from
// holdAt on (from the start without holdAt).
import { startScriptedFake } from "./loopback.mjs";

let chunkSeq = 0;

/** A reply that streams `pieces` of text and ends with `finish` ("stop", "length", …). */
export function textReply(pieces, finish = "stop") {
  return {
    frames: [
      { delta: { role: "assistant", content: "" } },
      ...pieces.map((content) => ({ delta: { content } })),
      { delta: {}, finish_reason: finish },
    ],
  };
}

/**
 * A reply that asks for tools: `calls` are {id, name, argumentPieces}; each call's first delta
 * carries its index, id and name, its arguments follow in pieces, interleaved across calls.
 */
export function toolCallReply(calls, { text = [] } = {}) {
  const frames = [{ delta: { role: "assistant", content: null } }, ...text.map((content) => ({ delta: { content } }))];
  calls.forEach((c, index) =>
    frames.push({ delta: { tool_calls: [{ index, id: c.id, type: "function", function: { name: c.name, arguments: "" } }] } }),
  );
  const longest = Math.max(0, ...calls.map((c) => c.argumentPieces.length));
  for (let i = 0; i < longest; i++) {
    calls.forEach((c, index) => {
      if (i < c.argumentPieces.length) frames.push({ delta: { tool_calls: [{ index, function: { arguments: c.argumentPieces[i] } }] } });
    });
  }
  frames.push({ delta: {}, finish_reason: "tool_calls" });
  return { frames };
}

/** An HTTP error before any text, with the API's error body. */
export function errorReply(status, message, type = "invalid_request_error") {
  return { status, error: { message, type, param: null, code: null } };
}

/** Text pieces, then an error inside the stream (the request had been accepted). */
export function partialThenError(pieces, message, type = "invalid_request_error") {
  return {
    frames: [
      { delta: { role: "assistant", content: "" } },
      ...pieces.map((content) => ({ delta: { content } })),
      { error: { message, type, param: null, code: 400 } },
    ],
  };
}

function chunkJson(frame, model) {
  if (frame.error) return JSON.stringify({ error: frame.error });
  return JSON.stringify({
    id: `chatcmpl-fake-${++chunkSeq}`,
    object: "chat.completion.chunk",
    created: Math.floor(Date.now() / 1000),
    model,
    system_fingerprint: "fp_fake",
    choices: [{ index: 0, delta: frame.delta, logprobs: null, finish_reason: frame.finish_reason ?? null }],
  });
}

export async function startFakeOpenAI() {
  return startScriptedFake(async ({ req, res, url, body, cors, json, nextReply, acceptedKey }) => {
    if (req.method === "GET" && url.pathname === "/v1/models") {
      const ok = req.headers.authorization === `Bearer ${acceptedKey()}` || !acceptedKey();
      json(
        ok ? 200 : 401,
        ok
          ? { object: "list", data: [{ id: "gpt-test", object: "model", created: 0, owned_by: "fake" }] }
          : { error: { message: "Incorrect API key provided.", type: "invalid_request_error", param: null, code: "invalid_api_key" } },
      );
      return;
    }
    if (req.method !== "POST" || url.pathname !== "/v1/chat/completions") {
      json(404, { error: { message: `Unknown path ${url.pathname}`, type: "invalid_request_error" } });
      return;
    }
    const reply = nextReply() ?? textReply(["Hello"]);
    if (reply.error && !reply.frames) {
      json(reply.status ?? 400, { error: reply.error });
      return;
    }
    res.writeHead(200, { ...cors, "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
    const model = body?.model ?? "gpt-test";
    const paced = reply.holdAt ?? 0;
    const sent = { first: null, last: null };
    let paceStart = null;
    const stops = new Map((reply.holds ?? []).map(({ at, hold }) => [at, hold]));
    for (const [i, frame] of reply.frames.entries()) {
      if (i === reply.holdAt) await reply.hold;
      if (stops.has(i)) await stops.get(i);
      if (reply.burst && i >= paced) {
        // As streamed one by one: an error frame is the last one written, with no "[DONE]".
        const rest = reply.frames.slice(i);
        const error = rest.findIndex((f) => f.error);
        const written = error < 0 ? rest : rest.slice(0, error + 1);
        const text = written.map((f) => `data: ${chunkJson(f, model)}\n\n`).join("");
        sent.first = sent.last = Date.now();
        reply.sentAt = sent;
        res.end(error < 0 ? `${text}data: [DONE]\n\n` : text);
        return;
      }
      res.write(`data: ${chunkJson(frame, model)}\n\n`);
      if (i >= paced) {
        sent.first ??= Date.now();
        sent.last = Date.now();
      }
      if (frame.error) {
        res.end();
        return;
      }
      if (reply.paceMs !== undefined && i >= paced) {
        paceStart ??= Date.now();
        const due = paceStart + (i - paced + 1) * reply.paceMs;
        await new Promise((r) => setTimeout(r, Math.max(0, due - Date.now())));
      } else {
        await new Promise((r) => setTimeout(r, reply.delayMs ?? 20));
      }
    }
    reply.sentAt = sent;
    res.end("data: [DONE]\n\n");
  }, { path: "/v1" });
}
