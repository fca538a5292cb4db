// A loopback stand-in for the model catalogue endpoint: serves GET /ai.json with whatever the
// test sets, answers CORS preflights, and records every request (method, path, query, headers).
//
//   const cat = await startFakeCatalogue();            // listens on 127.0.0.1, a free port
//   cat.serve(200, validCatalogue());                   // body: an object (sent as JSON) or text
//   env TOVRIN_ZAZA_CATALOGUE_URL = cat.url             // "http://127.0.0.1:<port>/ai.json"
//   cat.requests                                        // [{method, path, query, headers}]
//   await cat.stop();
import http from "node:http";

// A catalogue of the right shape that no built-in one resembles (version 42).
export function validCatalogue() {
  return {
    version: 42,
    date: "2026-03-28",
    url: "http://127.0.0.1/ai.json",
    providers: {
      openai: {
        link: "https://platform.openai.com/docs/models",
        models: { "gpt-test": { name: "gpt-test-2026-03-28", context_window: 64000, max_output_tokens: 4096 } },
      },
      anthropic: {
        link: "https://docs.anthropic.com/en/docs/about-claude/models/all-models",
        models: { "claude-test": { name: "claude-test-20260328", context_window: 200000, max_output_tokens: 8192 } },
      },
    },
    extra: { carried: true },
  };
}

export async function startFakeCatalogue() {
  let reply = { status: 200, body: validCatalogue() };
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push({ method: req.method, path: url.pathname, query: url.search, headers: { ...req.headers } });
    const cors = {
      "access-control-allow-origin": "*",
      "access-control-allow-methods": "GET, OPTIONS",
      "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "*",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    if (req.method !== "GET" || url.pathname !== "/ai.json") {
      res.writeHead(404, cors);
      res.end("not found");
      return;
    }
    const text = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body);
    res.writeHead(reply.status, { ...cors, "content-type": "application/json", "cache-control": "no-store" });
    res.end(text);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/ai.json`,
    requests,
    serve(status, body) {
      reply = { status, body };
    },
    stop: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
