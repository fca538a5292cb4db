// What every loopback fake of a provider shares: an HTTP server on 127.0.0.1 at a free port
// that answers CORS preflights (the page calls it from its own origin), reads each request
// whole (a JSON body parsed, any other text kept as it is), records it, and hands it to the
// fake's own handler. stop() ends open connections (streams included) and closes the server.
// startScriptedFake adds what the chat providers' fakes share: replies scripted per test and
// an API key to accept.
import http from "node:http";

function corsHeaders(req) {
  return {
    "access-control-allow-origin": "*",
    "access-control-allow-methods": "GET, POST, OPTIONS",
    "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "*",
    "access-control-expose-headers": "*",
  };
}

/**
 * Starts a fake whose `handle({ req, res, url, body, cors, json })` answers each request that
 * is not a preflight; `json(status, value, contentType?)` sends a JSON answer. Resolves with
 * { origin, requests, stop }; each record of `requests` is { method, path, query, headers, body }.
 */
export async function startLoopbackFake(handle) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const cors = corsHeaders(req);
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    let raw = "";
    req.setEncoding("utf8");
    req.on("data", (d) => (raw += d));
    req.on("end", async () => {
      const url = new URL(req.url, "http://127.0.0.1");
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        body = raw;
      }
      requests.push({ method: req.method, path: url.pathname, query: url.search, headers: { ...req.headers }, body });
      const json = (status, value, contentType = "application/json") => {
        res.writeHead(status, { ...cors, "content-type": contentType });
        res.end(JSON.stringify(value));
      };
      await handle({ req, res, url, body, cors, json });
    });
  });
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    stop: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}

/**
 * A provider fake with scripted replies: `handle` gets startLoopbackFake's arguments and
 * `nextReply()` (the next queued reply, or undefined) and `acceptedKey()` (null until the test
 * sets one; each fake checks it where its provider does). Resolves with
 * { url: origin + `path`, requests, enqueue(reply), acceptKey(key), stop }.
 */
export async function startScriptedFake(handle, { path = "" } = {}) {
  const queue = [];
  let validKey = null;
  const fake = await startLoopbackFake((request) =>
    handle({ ...request, nextReply: () => queue.shift(), acceptedKey: () => validKey }),
  );
  return {
    url: `${fake.origin}${path}`,
    requests: fake.requests,
    /** Queues the next reply. */
    enqueue(reply) {
      queue.push(reply);
    },
    /** Refuses every request without `key` where the fake checks it (all are accepted until this is set). */
    acceptKey(key) {
      validKey = key;
    },
    stop: fake.stop,
  };
}
