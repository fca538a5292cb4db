// A loopback stand-in for the key-check calls of the three model providers (no npm
// dependencies): the requests by which the front end asks a provider whether it accepts a key,
// answered with the providers' own reply bodies. One server per provider; it accepts exactly the
// keys given to `acceptKey` and records every request.
//
//   const fake = await startCheckFake("gemini");      // 127.0.0.1, a free port
//   fake.acceptKey("AIza-good");
//   env TOVRIN_ZAZA_GEMINI_BASE_URL = fake.url        // the base-address variable of the provider
//   fake.requests                                     // [{method, path, query, headers}]
//   await fake.stop();
//
// Calls answered (anything else is a 404 in the provider's error form):
//   openai     GET /v1/models                 key in "Authorization: Bearer <key>"
//              200 {"object":"list","data":[…]} | 401 {"error":{"message":"Incorrect API key provided: …","type":"invalid_request_error","code":"invalid_api_key"}}
//   anthropic  GET /v1/models                 key in "x-api-key"
//              200 {"data":[…],"has_more":false,…} | 401 {"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}}
//   gemini     GET /v1beta/models/<model>     key in the query parameter `key`
//              200 the model's description | 400 {"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}}
//              404 for a model it does not know (only "gemini-2.0-flash-lite" unless `knownModels` says otherwise)
// Every answer carries permissive CORS headers, and preflights are answered, since the page
// calls these from its own origin.
import { startLoopbackFake } from "./loopback.mjs";

export const ANTHROPIC_INVALID_KEY = "invalid x-api-key";
export const GEMINI_INVALID_KEY = "API key not valid. Please pass a valid API key.";
export const OPENAI_INVALID_KEY = "Incorrect API key provided.";

function answerOpenAI(req, url, accepted, reply) {
  if (req.method !== "GET" || url.pathname !== "/v1/models") {
    return reply(404, { error: { message: `Unknown request to ${url.pathname}`, type: "invalid_request_error", param: null, code: "unknown_url" } });
  }
  const auth = req.headers.authorization ?? "";
  const key = auth.startsWith("Bearer ") ? auth.slice(7) : "";
  if (!accepted(key)) {
    return reply(401, { error: { message: OPENAI_INVALID_KEY, type: "invalid_request_error", param: null, code: "invalid_api_key" } });
  }
  return reply(200, { object: "list", data: [{ id: "o3-mini-2025-01-31", object: "model", created: 1737146383, owned_by: "system" }] });
}

function answerAnthropic(req, url, accepted, reply) {
  if (req.method !== "GET" || url.pathname !== "/v1/models") {
    return reply(404, { type: "error", error: { type: "not_found_error", message: "Not found" } });
  }
  if (!accepted(req.headers["x-api-key"] ?? "")) {
    return reply(401, { type: "error", error: { type: "authentication_error", message: ANTHROPIC_INVALID_KEY } });
  }
  const model = { type: "model", id: "claude-3-5-sonnet-20241022", display_name: "Claude 3.5 Sonnet (New)", created_at: "2024-10-22T00:00:00Z" };
  return reply(200, { data: [model], has_more: false, first_id: model.id, last_id: model.id });
}

function answerGemini(req, url, accepted, reply, knownModels) {
  const m = /^\/v1beta\/models\/([^/:]+)$/.exec(url.pathname);
  if (req.method !== "GET" || !m) {
    return reply(404, { error: { code: 404, message: `Unknown request to ${url.pathname}`, status: "NOT_FOUND" } });
  }
  if (!accepted(url.searchParams.get("key") ?? "")) {
    return reply(400, { error: { code: 400, message: GEMINI_INVALID_KEY, status: "INVALID_ARGUMENT" } });
  }
  const model = decodeURIComponent(m[1]);
  if (!knownModels.has(model)) {
    return reply(404, { error: { code: 404, message: `models/${model} is not found for API version v1beta.`, status: "NOT_FOUND" } });
  }
  return reply(200, {
    name: `models/${model}`,
    version: "2.0",
    displayName: "Gemini 2.0 Flash-Lite",
    inputTokenLimit: 1048576,
    outputTokenLimit: 8192,
    supportedGenerationMethods: ["generateContent", "countTokens"],
  });
}

/** Starts the check fake of `provider` ("openai", "anthropic" or "gemini"). */
export async function startCheckFake(provider, { knownModels = ["gemini-2.0-flash-lite"] } = {}) {
  const answer = { openai: answerOpenAI, anthropic: answerAnthropic, gemini: answerGemini }[provider];
  if (!answer) throw new Error(`no check fake for ${provider}`);
  const accepted = new Set();
  const known = new Set(knownModels);
  const fake = await startLoopbackFake(({ req, url, json }) =>
    answer(req, url, (key) => key !== "" && accepted.has(key), json, known),
  );
  const origin = fake.origin;
  return {
    // The provider's base address as its endpoint setting takes it.
    url: provider === "openai" ? `${origin}/v1` : origin,
    requests: fake.requests,
    /** Makes the fake accept `key` (no key is accepted until one is given). */
    acceptKey(key) {
      accepted.add(key);
    },
    stop: fake.stop,
  };
}
