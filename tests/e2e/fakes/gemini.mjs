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
// events; `burst` writes every event at once, in one write, as a client reads them after a
// network stall), or {status, error: {code, message, status}}.
// With no reply queued, the stream answers "Hello".
//
// Every stream request's function declarations are checked as the API checks them (see
// declarationErrors): a declaration's `parametersJsonSchema` may be any JSON Schema, while its
// `parameters` must use only the fields of the API's own `Schema` type; a refused request is
// answered 400 with the API's own text, and no scripted reply is used up.
import { startScriptedFake } from "./loopback.mjs";

// The fields of a FunctionDeclaration, and of the API's `Schema` type (v1beta), as documented.
const DECLARATION_FIELDS = new Set(["name", "description", "behavior", "parameters", "parametersJsonSchema", "response", "responseJsonSchema"]);
const SCHEMA_FIELDS = new Set([
  "type", "format", "title", "description", "nullable", "enum", "maxItems", "minItems", "properties", "required",
  "minProperties", "maxProperties", "minLength", "maxLength", "pattern", "example", "anyOf", "propertyOrdering",
  "default", "items", "minimum", "maximum",
]);
const SCHEMA_TYPES = new Set(["TYPE_UNSPECIFIED", "STRING", "NUMBER", "INTEGER", "BOOLEAN", "ARRAY", "OBJECT", "NULL"]);
const STRING_FORMATS = new Set(["enum", "date-time"]);

const payloadError = (name, at, what = "Cannot find field.") => `Invalid JSON payload received. Unknown name "${name}" at '${at}': ${what}`;

// The payload errors of one `Schema` value at `at` (the API's path form: map entries as
// `properties[<i>].value`), then the request errors (the API's "* GenerateContentRequest..." lines).
function schemaErrors(schema, at, requestAt, out) {
  if (schema === null || typeof schema !== "object" || Array.isArray(schema)) {
    out.payload.push(`Invalid JSON payload received. Expected an object at '${at}'.`);
    return;
  }
  for (const [key, value] of Object.entries(schema)) {
    if (!SCHEMA_FIELDS.has(key)) out.payload.push(payloadError(key, at));
    else if (key === "type" && Array.isArray(value)) out.payload.push(payloadError("type", at, "Proto field is not repeating, cannot start list."));
    else if (key === "type" && !SCHEMA_TYPES.has(String(value).toUpperCase()))
      out.payload.push(`Invalid value at '${at}.type' (type.googleapis.com/google.ai.generativelanguage.v1beta.Type), ${JSON.stringify(value)}`);
  }
  const type = typeof schema.type === "string" ? schema.type.toUpperCase() : "";
  if (type === "STRING" && schema.format !== undefined && !STRING_FORMATS.has(schema.format))
    out.request.push(`* GenerateContentRequest.${requestAt}.format: only 'enum' and 'date-time' are supported for STRING type`);
  if (type === "OBJECT" && (schema.properties === undefined || Object.keys(schema.properties ?? {}).length === 0))
    out.request.push(`* GenerateContentRequest.${requestAt}.properties: should be non-empty for OBJECT type`);
  if (schema.properties && typeof schema.properties === "object") {
    Object.entries(schema.properties).forEach(([name, value], i) =>
      schemaErrors(value, `${at}.properties[${i}].value`, `${requestAt}.properties[${name}]`, out),
    );
  }
  if (schema.items !== undefined) schemaErrors(schema.items, `${at}.items`, `${requestAt}.items`, out);
  if (Array.isArray(schema.anyOf)) schema.anyOf.forEach((s, i) => schemaErrors(s, `${at}.any_of[${i}]`, `${requestAt}.any_of[${i}]`, out));
}

/**
 * The API's 400 text for the function declarations of a generateContent body, or null when it
 * accepts them. `tools` is one Tool object or a list of them.
 */
export function declarationErrors(body) {
  const tools = body?.tools === undefined ? [] : Array.isArray(body.tools) ? body.tools : [body.tools];
  const out = { payload: [], request: [] };
  tools.forEach((tool, t) => {
    (tool?.functionDeclarations ?? []).forEach((declaration, d) => {
      const at = `tools[${t}].function_declarations[${d}]`;
      for (const key of Object.keys(declaration)) if (!DECLARATION_FIELDS.has(key)) out.payload.push(payloadError(key, at));
      if (declaration.parameters !== undefined && declaration.parametersJsonSchema !== undefined)
        out.request.push(`* GenerateContentRequest.${at}: parameters and parameters_json_schema are mutually exclusive`);
      if (declaration.parameters !== undefined) schemaErrors(declaration.parameters, `${at}.parameters`, `${at}.parameters`, out);
    });
  });
  if (out.payload.length > 0) return out.payload.join("\n");
  if (out.request.length > 0) return out.request.join("\n") + "\n";
  return null;
}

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
  return startScriptedFake(async ({ req, res, url, body, cors, json: sendJson, nextReply, acceptedKey }) => {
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
    const refused = declarationErrors(body);
    if (refused !== null) {
      json(400, { error: { code: 400, message: refused, status: "INVALID_ARGUMENT" } });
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
    if (reply.burst) {
      res.end(reply.events.map((parts, i) => `data: ${eventJson(parts, i === reply.events.length - 1, model)}${separator}`).join(""));
      return;
    }
    for (let i = 0; i < reply.events.length; i++) {
      res.write(`data: ${eventJson(reply.events[i], i === reply.events.length - 1, model)}${separator}`);
      await new Promise((r) => setTimeout(r, reply.delayMs ?? 10));
    }
    res.end();
  });
}
