// The MCP client manager: the front end's one bridge to the back end's four MCP commands
// (mcp_client_launch, mcp_client_list_tools, mcp_client_call_tool, mcp_client_remove), with the
// tool cache from which every request's MCP tools come.
//
// A registered server (`McpServer`, types/mcpServers.ts) is known here by its id, which is also
// the back end's client id. `connectToServer` launches it with the script path as its one
// argument, lists its tools and caches them under the id; the cache lives until `stopServer`
// for that id, and only for this page's life (a reload empties it; the start relaunches every
// registered server, and the back end answers a launch of a client id that is already running
// with success and no new process, so a reload reuses the running servers).
//
// Cache order: entries keep the order in which they were first stored (a Map); storing again
// under a present id keeps its place; an id removed and stored again goes to the end. So when
// two servers offer a tool of the same name, calls go to the server that finished launching
// first. Building a request's tool list and routing a call send no command.
//
// Result pair of a tool call: [result text, null] or [null, error text]; `invokeTool` never
// rejects.
//
// Script thread only; every operation is an awaited back-end command and several may be in
// flight together (the back end runs launches one at a time).

import { mcpClientCallTool, mcpClientLaunch, mcpClientListTools, mcpClientRemove, type McpTool } from "../commands";
import { errorText } from "../errorText";
import { logger } from "../logger";
import type { ToolDefinition, ToolResultPair } from "../../types/tools";

/** A tool call as the manager routes it. */
export interface McpToolCall {
  name: string;
  arguments?: unknown;
}

/** The definition the models see of an MCP tool: description "" when it has none. */
export function toToolDefinition(tool: McpTool): ToolDefinition {
  const definition: ToolDefinition = { name: tool.name, description: tool.description || "" };
  if (tool.inputSchema !== undefined && tool.inputSchema !== null) definition.parameters = tool.inputSchema;
  return definition;
}

export class McpClientManager {
  private static instance: McpClientManager | null = null;

  /** Server id to its cached tools, in the order the entries were first stored. */
  readonly serverToolsMap = new Map<string, ToolDefinition[]>();

  // Server id to the number of `stopServer` calls so far: a connection that a stop overtook
  // does not put the stopped server's tools back into the cache.
  private readonly stops = new Map<string, number>();

  /** The one shared instance, created on the first request. */
  static getInstance(): McpClientManager {
    if (!McpClientManager.instance) McpClientManager.instance = new McpClientManager();
    return McpClientManager.instance;
  }

  /**
   * Launches the server `id` (`command` with `script` as its one argument), lists its tools and
   * caches them under `id`. Rejects with the back end's failure text (launch or listing);
   * nothing is cached then. When `stopServer(id)` ran during the launch, the launched server
   * is removed again and nothing is listed or cached.
   */
  async connectToServer(id: string, command: string, script: string): Promise<void> {
    const stopsBefore = this.stops.get(id) ?? 0;
    const stoppedMeanwhile = () => (this.stops.get(id) ?? 0) !== stopsBefore;
    await mcpClientLaunch(id, command, [script]);
    if (stoppedMeanwhile()) {
      // The removal may have reached the back end before this launch registered the server
      // (it then removed nothing): stop what the launch started, so it does not run on unseen.
      await this.removeClient(id);
      return;
    }
    const tools = await this.listTools(id);
    if (!stoppedMeanwhile()) this.serverToolsMap.set(id, tools);
  }

  /**
   * The tools of server `id`: the cached list when there is one (an empty list counts), else
   * the back end's listing turned into definitions (not cached here). Rejects with the back
   * end's failure text.
   */
  async listTools(id: string): Promise<ToolDefinition[]> {
    const cached = this.serverToolsMap.get(id);
    if (cached) return cached;
    return (await mcpClientListTools(id)).map(toToolDefinition);
  }

  /** Every cached tool: servers in cache order, each server's tools in its own order. */
  getAllTools(): ToolDefinition[] {
    return [...this.serverToolsMap.values()].flat();
  }

  /** The first server in cache order that offers a tool named exactly `name`. */
  findToolByName(name: string): { serverId: string; tool: ToolDefinition } | null {
    for (const [serverId, tools] of this.serverToolsMap) {
      const tool = tools.find((t) => t.name === name);
      if (tool) return { serverId, tool };
    }
    return null;
  }

  /**
   * Runs a call on the server that offers its tool. A text reply is the result unchanged, any
   * other reply its JSON text (no content gives "null"). Never rejects: an unknown name gives
   * "Tool <name> not found" (no command sent), a failed command "Error invoking tool: <text>".
   */
  async invokeTool(call: McpToolCall): Promise<ToolResultPair> {
    const found = this.findToolByName(call.name);
    if (!found) return [null, `Tool ${call.name} not found`];
    try {
      // A call without arguments sends null: the back end takes an object or null.
      const reply = await mcpClientCallTool(found.serverId, call.name, call.arguments ?? null);
      return [typeof reply === "string" ? reply : JSON.stringify(reply ?? null), null];
    } catch (e) {
      console.error("Error invoking tool:", call, e);
      return [null, `Error invoking tool: ${errorText(e)}`];
    }
  }

  /**
   * Stops server `id` and drops its cached tools, whatever the back end answers. Never rejects;
   * a failure is logged.
   */
  async stopServer(id: string): Promise<void> {
    this.stops.set(id, (this.stops.get(id) ?? 0) + 1);
    try {
      await this.removeClient(id);
    } finally {
      this.serverToolsMap.delete(id);
    }
  }

  /** `mcp_client_remove` for `id`; never rejects, a failure is logged. */
  private async removeClient(id: string): Promise<void> {
    try {
      await mcpClientRemove(id);
    } catch (e) {
      logger.error("MCP stopServer failed", e);
    }
  }
}
