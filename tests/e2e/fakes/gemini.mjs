// A loopback stand-in for the Gemini API (no npm dependencies). POST
// /v1beta/models/<model>:streamGenerateContent?alt=sse&key=<key> answers server-sent events, one
// "data: <GenerateContentResponse JSON>" line per event followed by "\r\n\r\n" as the API
// sends them; GET /v1beta/models/<model>?key=<key> answers the model's description.
// Replies are scripted per test and used in order; every request is recorded (the key stays
// in the recorded query, never in any output).
//
//   const ai = await startFakeGemini();
//   ai.enqueue(geminiTextReply(["Hel", "lo"]));
//   env TOVRIN_ZAZA_GEMINI_BASE_URL = ai.url          // "http://127.0.0.1:<port>"
//   await ai.stop();
//
// A reply is {events: [[part, …], …], separator?, delayMs?, whole?} (parts as the API gives
// them: {text} or {functionCall: {name, args}}; `whole` sends them as one JSON list instead of
// events), or {status, error: {code, message, status}}.
// With no reply queued, the stream answers "Hello".
import { startScriptedFake } from "./loopback.mjs";

export function geminiTextReply(pieces) {
  return { events: pieces.map((text) => [{ text }]) };
}

export function geminiErrorReply(code, message, status = "INVALID_ARGUMENT") {
  return { status: code, error: { code, message, status } };
}

function eventJson(parts, last, model) {
  const candidate = { content: { parts, role: "model" }, index: 0 };
  if (last) candidate.finishReason = "STOP";
  return JSON.stringify({
    candidates: [candidate],
    usageMetadata: { promptTokenCount: 5, candidatesTokenCount: 2, totalTokenCount: 7 },
    modelVersion: model,
  });
}

export async function startFakeGemini({ knownModels = null } = {}) {
  return startScriptedFake(async ({ req, res, url, cors, json: sendJson, nextReply, acceptedKey }) => {
    const json = (status, value) => sendJson(status, value, "application/json; charset=UTF-8");
    if (acceptedKey() !== null && url.searchParams.get("key") !== acceptedKey()) {
      json(400, { error: { code: 400, message: "API key not valid. Please pass a valid API key.", status: "INVALID_ARGUMENT" } });
      return;
    }
    const stream = /^\/v1beta\/models\/([^/:]+):streamGenerateContent$/.exec(url.pathname);
    const describe = /^\/v1beta\/models\/([^/:]+)$/.exec(url.pathname);
    if (req.method === "GET" && describe) {
      const model = decodeURIComponent(describe[1]);
      if (knownModels && !knownModels.includes(model)) {
        json(404, { error: { code: 404, message: `models/${model} is not found`, status: "NOT_FOUND" } });
        return;
      }
      json(200, { name: `models/${model}`, version: "001", displayName: model, inputTokenLimit: 1048576, outputTokenLimit: 8192 });
      return;
    }
    if (req.method !== "POST" || !stream || url.searchParams.get("alt") !== "sse") {
      json(404, { error: { code: 404, message: `Unknown path ${url.pathname}`, status: "NOT_FOUND" } });
      return;
    }
    const reply = nextReply() ?? geminiTextReply(["Hello"]);
    if (reply.error) {
      json(reply.status ?? 400, { error: reply.error });
      return;
    }
    if (reply.whole) {
      // The reply in one JSON document instead of events (a list of responses).
      json(200, reply.events.map((parts, i) => JSON.parse(eventJson(parts, i === reply.events.length - 1, decodeURIComponent(stream[1])))));
      return;
    }
    res.writeHead(200, { ...cors, "content-type": "text/event-stream", "cache-control": "no-cache" });
    const separator = reply.separator ?? "\r\n\r\n";
    const model = decodeURIComponent(stream[1]);
    for (let i = 0; i < reply.events.length; i++) {
      res.write(`data: ${eventJson(reply.events[i], i === reply.events.length - 1, model)}${separator}`);
      await new Promise((r) => setTimeout(r, reply.delayMs ?? 10));
    }
    res.end();
  });
}
