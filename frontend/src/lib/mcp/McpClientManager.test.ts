import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installRecordingBackend, type RecordingBackend } from "../../testing/recordingInvoke";
import { quietConsole } from "../../testing/quietConsole";
import { logStore } from "../../stores/logStore";
import { settingsActions } from "../../stores/settingsActions";
import { settingsStore } from "../../stores/settingsStore";
import { type McpServer } from "../../types/mcpServers";
import { McpClientManager } from "./McpClientManager";
import { eventually } from "../../testing/wait";

quietConsole();

let backend: RecordingBackend;
let manager: McpClientManager;

beforeEach(() => {
  backend = installRecordingBackend();
  manager = new McpClientManager();
});
afterEach(() => backend.uninstall());

/** Answers mcp_client_list_tools per client id. */
function serveTools(toolsById: Record<string, unknown[]>): void {
  backend.answer("mcp_client_list_tools", (call) => toolsById[String(call.args.clientId)] ?? []);
}

const echo = { name: "echo", description: "Echoes its input", inputSchema: { type: "object", properties: { text: { type: "string" } }, required: ["text"] } };

describe("connecting and the tool cache", () => {
  it("launches with the script as the one argument, caches the listing and then answers from it", async () => {
    serveTools({ a: [echo, { name: "bare", description: "", inputSchema: { type: "object" } }, { name: "noSchema" }] });
    await manager.connectToServer("a", "node", "/srv/a.js");
    expect(backend.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["mcp_client_launch", { clientId: "a", command: "node", args: ["/srv/a.js"] }],
      ["mcp_client_list_tools", { clientId: "a" }],
    ]);
    const expected = [
      { name: "echo", description: "Echoes its input", parameters: echo.inputSchema },
      { name: "bare", description: "", parameters: { type: "object" } },
      { name: "noSchema", description: "" },
    ];
    backend.clearCalls();
    expect(await manager.listTools("a")).toEqual(expected);
    expect(manager.getAllTools()).toEqual(expected);
    expect(manager.findToolByName("bare")).toEqual({ serverId: "a", tool: expected[1] });
    expect(backend.calls).toEqual([]);
  });

  it("an empty cached list counts: no listing is asked for again", async () => {
    await manager.connectToServer("empty", "node", "/srv/e.js");
    backend.clearCalls();
    expect(await manager.listTools("empty")).toEqual([]);
    expect(backend.calls).toEqual([]);
  });

  it("keeps servers in the order their connections completed; a stopped and relaunched one goes last", async () => {
    serveTools({ a: [{ name: "same" }, { name: "onlyA" }], b: [{ name: "same" }, { name: "onlyB" }] });
    await manager.connectToServer("a", "node", "/a.js");
    await manager.connectToServer("b", "node", "/b.js");
    await manager.connectToServer("a", "node", "/a.js");
    expect(manager.getAllTools().map((t) => t.name)).toEqual(["same", "onlyA", "same", "onlyB"]);
    expect(manager.findToolByName("same")?.serverId).toBe("a");

    await manager.stopServer("a");
    await manager.connectToServer("a", "node", "/a.js");
    expect(manager.getAllTools().map((t) => t.name)).toEqual(["same", "onlyB", "same", "onlyA"]);
    expect(manager.findToolByName("same")?.serverId).toBe("b");
  });

  it.each([
    ["the launch", "mcp_client_launch", "Failed to start MCP server process: No such file or directory (os error 2)"],
    ["the listing", "mcp_client_list_tools", "Failed to list tools for client 'a': timed out"],
  ])("a failure of %s rejects with the back end's text and caches nothing", async (_what, cmd, text) => {
    backend.failWhen(cmd, text);
    await expect(manager.connectToServer("a", "missing-program", "/a.js")).rejects.toBe(text);
    expect(manager.serverToolsMap.has("a")).toBe(false);
    expect(manager.getAllTools()).toEqual([]);
  });

  it("a stop that overtakes a connection keeps the stopped server's tools out of the cache", async () => {
    serveTools({ a: [echo] });
    let releaseLaunch!: () => void;
    backend.answer("mcp_client_launch", () => new Promise<null>((resolve) => (releaseLaunch = () => resolve(null))));
    const connecting = manager.connectToServer("a", "node", "/a.js");
    await eventually(() => expect(releaseLaunch).toBeTypeOf("function"));
    await manager.stopServer("a");
    releaseLaunch();
    await connecting;
    expect(manager.getAllTools()).toEqual([]);
    // The back end may have run the removal before the launch registered the server: the
    // server that launch started is stopped again rather than left running unseen.
    expect(backend.calls.map((c) => [c.cmd, c.args.clientId])).toEqual([
      ["mcp_client_launch", "a"],
      ["mcp_client_remove", "a"],
      ["mcp_client_remove", "a"],
    ]);
  });
});

describe("invoking a tool", () => {
  beforeEach(async () => {
    serveTools({ first: [echo, { name: "shared" }], second: [{ name: "shared" }, { name: "blank" }] });
    await manager.connectToServer("first", "node", "/1.js");
    await manager.connectToServer("second", "node", "/2.js");
    backend.clearCalls();
  });

  it.each([
    ["a text reply unchanged", "hello", "hello"],
    ["an empty text unchanged", "", ""],
    ["no content as null", null, "null"],
    ["any other reply as its JSON text", { a: [1, 2] }, '{"a":[1,2]}'],
  ])("gives %s", async (_what, reply, result) => {
    backend.answer("mcp_client_call_tool", reply);
    expect(await manager.invokeTool({ name: "echo", arguments: { text: "hi" } })).toEqual([result, null]);
    expect(backend.callsOf("mcp_client_call_tool").map((c) => c.args)).toEqual([
      { serverId: "first", toolName: "echo", arguments: { text: "hi" } },
    ]);
  });

  it("routes a name two servers offer to the one that connected first; no arguments go as null", async () => {
    await manager.invokeTool({ name: "shared" });
    await manager.invokeTool({ name: "blank", arguments: { _raw: "{not json" } });
    expect(backend.callsOf("mcp_client_call_tool").map((c) => c.args)).toEqual([
      { serverId: "first", toolName: "shared", arguments: null },
      { serverId: "second", toolName: "blank", arguments: { _raw: "{not json" } },
    ]);
  });

  it("a name no server offers gives its not-found text without a command", async () => {
    expect(await manager.invokeTool({ name: "nope", arguments: {} })).toEqual([null, "Tool nope not found"]);
    expect(backend.calls).toEqual([]);
  });

  it("a failed command gives its text behind the invoking prefix and never rejects", async () => {
    backend.failWhen("mcp_client_call_tool", "Failed to call tool 'echo' on client 'first': boom");
    expect(await manager.invokeTool({ name: "echo", arguments: {} })).toEqual([
      null,
      "Error invoking tool: Failed to call tool 'echo' on client 'first': boom",
    ]);
  });

  it("a stopped server's tools are gone even when the back end fails to stop it", async () => {
    backend.failWhen("mcp_client_remove", "Client 'first' removed from map, but failed to stop underlying process: EPERM");
    await manager.stopServer("first");
    expect(backend.callsOf("mcp_client_remove").map((c) => c.args)).toEqual([{ clientId: "first" }]);
    expect(manager.getAllTools().map((t) => t.name)).toEqual(["shared", "blank"]);
    expect(await manager.invokeTool({ name: "echo" })).toEqual([null, "Tool echo not found"]);
    expect(backend.callsOf("mcp_client_call_tool")).toEqual([]);
    expect(logStore.getState().logs.some((l) => l.level === "error" && l.message.startsWith("MCP stopServer failed"))).toBe(true);
  });
});

describe("relaunch of the registered servers at start", () => {
  const server = (id: string, status: McpServer["status"], script = `/srv/${id}.js`): McpServer => ({
    id,
    cmd: "node",
    script,
    status,
    tools: [],
  });

  beforeEach(() => McpClientManager.getInstance().serverToolsMap.clear());
  afterEach(() => settingsStore.setState({ mcpServers: [] }));

  it("launches every server in list order at once and marks each by its own outcome", async () => {
    const stored = [server("ok", "error"), server("left-connecting", "connecting"), server("gone", "connected", "/srv/missing.js")];
    settingsStore.setState({ mcpServers: stored });
    serveTools({ ok: [echo], "left-connecting": [{ name: "t2" }] });
    backend.failWhen((c) => c.cmd === "mcp_client_launch" && c.args.clientId === "gone", "Failed to start MCP server process: No such file");
    settingsActions.initMcpServers();
    // Every launch is started before any settles; until then each record keeps its stored status.
    expect(backend.callsOf("mcp_client_launch").map((c) => c.args.clientId)).toEqual(["ok", "left-connecting", "gone"]);
    expect(settingsStore.getState().mcpServers.map((s) => s.status)).toEqual(["error", "connecting", "connected"]);

    await eventually(() =>
      expect(settingsStore.getState().mcpServers.map((s) => s.status)).toEqual(["connected", "connected", "error"]),
    );
    const [ok, , gone] = settingsStore.getState().mcpServers;
    expect(ok.errorMessage).toBeUndefined();
    expect(gone.errorMessage).toBe("Failed to start MCP server process: No such file");
    // The records' tools are the dialog's copy; the models see the manager's cache.
    expect(settingsStore.getState().mcpServers.every((s) => s.tools.length === 0)).toBe(true);
    expect(McpClientManager.getInstance().getAllTools().map((t) => t.name)).toEqual(["echo", "t2"]);
  });

  it("a record deleted while its relaunch runs stays deleted", async () => {
    settingsStore.setState({ mcpServers: [server("a", "connected"), server("b", "connected")] });
    let releaseLaunch!: () => void;
    backend.answer(
      (c) => c.cmd === "mcp_client_launch" && c.args.clientId === "a",
      () => new Promise<null>((resolve) => (releaseLaunch = () => resolve(null))),
    );
    settingsActions.initMcpServers();
    await eventually(() => expect(releaseLaunch).toBeTypeOf("function"));
    settingsActions.deleteMcpServer("a");
    releaseLaunch();
    await eventually(() => expect(backend.callsOf("mcp_client_list_tools").length).toBe(2));
    await new Promise((r) => setTimeout(r, 0));
    expect(settingsStore.getState().mcpServers.map((s) => s.id)).toEqual(["b"]);
  });

  it("with no registered server nothing is sent", () => {
    settingsActions.initMcpServers();
    expect(backend.calls).toEqual([]);
  });
});
