// A loopback stand-in for the Anthropic messages API (no npm dependencies). It streams the
// messages API's server-sent events in their order, each "event: <name>\ndata: <JSON>\n\n":
//   message_start, then per content block: content_block_start, content_block_delta…,
//   content_block_stop (a ping after the first block start), then message_delta (stop reason)
//   and message_stop.
// Replies are scripted per test and used in order; every request is recorded.
//
//   const ai = await startFakeAnthropic();
//   ai.enqueue(anthropicTextReply(["Hel", "lo"]));
//   env TOVRIN_ZAZA_ANTHROPIC_BASE_URL = ai.url        // "http://127.0.0.1:<port>"
//   ai.requests                                        // [{method, path, headers, body}]
//   await ai.stop();
//
// A reply is {blocks, stopReason, delayMs?} with blocks {type: "text", pieces} or
// {type: "tool_use", id, name, pieces} (pieces of the input's JSON text); or {status, error}
// for an HTTP error; `streamError` ({type, message}) ends the stream with an "error" event
// after the blocks; `cutShort` ends it after the blocks without a stop; `burst` writes every frame
// at once, in one write (what a client reads after a network stall). With no reply queued, the stream answers "Hello".
import { startScriptedFake } from "./loopback.mjs";

let messageSeq = 0;

export function anthropicTextReply(pieces, stopReason = "end_turn") {
  return { blocks: [{ type: "text", pieces }], stopReason };
}

export function anthropicToolReply(tools, { text = [] } = {}) {
  const blocks = text.length ? [{ type: "text", pieces: text }] : [];
  return { blocks: [...blocks, ...tools.map((t) => ({ type: "tool_use", ...t }))], stopReason: "tool_use" };
}

export function anthropicErrorReply(status, message, type = "invalid_request_error") {
  return { status, error: { type, message } };
}

function frames(reply, model) {
  const out = [];
  const send = (event, data) => out.push(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
  const id = `msg_fake_${++messageSeq}`;
  send("message_start", {
    type: "message_start",
    message: { id, type: "message", role: "assistant", model, content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 12, output_tokens: 1 } },
  });
  reply.blocks.forEach((block, index) => {
    const start = block.type === "text" ? { type: "text", text: "" } : { type: "tool_use", id: block.id, name: block.name, input: {} };
    send("content_block_start", { type: "content_block_start", index, content_block: start });
    if (index === 0) send("ping", { type: "ping" });
    for (const piece of block.pieces) {
      const delta = block.type === "text" ? { type: "text_delta", text: piece } : { type: "input_json_delta", partial_json: piece };
      send("content_block_delta", { type: "content_block_delta", index, delta });
    }
    send("content_block_stop", { type: "content_block_stop", index });
  });
  if (reply.streamError) {
    send("error", { type: "error", error: reply.streamError });
    return out;
  }
  if (reply.cutShort) return out;
  send("message_delta", { type: "message_delta", delta: { stop_reason: reply.stopReason ?? "end_turn", stop_sequence: null }, usage: { output_tokens: 9 } });
  send("message_stop", { type: "message_stop" });
  return out;
}

export async function startFakeAnthropic() {
  return startScriptedFake(async ({ req, res, url, body, cors, json, nextReply, acceptedKey }) => {
    if (acceptedKey() !== null && req.headers["x-api-key"] !== acceptedKey()) {
      json(401, { type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } });
      return;
    }
    if (req.method === "GET" && url.pathname === "/v1/models") {
      json(200, { data: [{ type: "model", id: "claude-test", display_name: "Claude Test", created_at: "2026-03-28T00:00:00Z" }], has_more: false, first_id: "claude-test", last_id: "claude-test" });
      return;
    }
    if (req.method !== "POST" || url.pathname !== "/v1/messages") {
      json(404, { type: "error", error: { type: "not_found_error", message: `Unknown path ${url.pathname}` } });
      return;
    }
    const reply = nextReply() ?? anthropicTextReply(["Hello"]);
    if (reply.error) {
      json(reply.status ?? 400, { type: "error", error: reply.error });
      return;
    }
    res.writeHead(200, { ...cors, "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
    if (reply.burst) {
      res.end(frames(reply, body?.model ?? "claude-test").join(""));
      return;
    }
    for (const frame of frames(reply, body?.model ?? "claude-test")) {
      res.write(frame);
      await new Promise((r) => setTimeout(r, reply.delayMs ?? 10));
    }
    res.end();
  });
}
