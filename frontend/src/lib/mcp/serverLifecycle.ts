// The life of the registered MCP servers: registering one and making its first connection,
// relaunching every registered server at start, and removing one. This is the one owner of that
// lifecycle; the servers dialog and the start sequence call it, never the client manager's
// launch and stop directly.
//
// The server records themselves (status, tools, error text) are kept by the settings, which
// hand this service their record operations (`McpServerRecords`); the processes and the tool
// cache are the MCP client manager's (McpClientManager.ts).
//
//   relaunchAll()      every record, in list order, without waiting: each launch marks its
//                      record "connected", or "error" with the failure's text. Tools are left.
//   register(cmd, s)   a new record "connecting" (new id, no tools); answers it.
//   connect(server)    launches it and lists its tools: "connected", then the tools; a failure
//                      marks "error" with the failure's JSON text and rejects with the failure.
//   remove(id)         drops the record and stops the server (never rejects).
//
// Script thread only.

import { errorText } from "../errorText";
import { newId } from "../ids";
import { logger } from "../logger";
import type { McpServer, McpServerStatus } from "../../types/mcpServers";
import type { ToolDefinition } from "../../types/tools";
import { McpClientManager } from "./McpClientManager";

/** The record operations of whoever keeps the registered servers. */
export interface McpServerRecords {
  all(): McpServer[];
  add(server: McpServer): void;
  remove(id: string): void;
  /** `message` is kept for "error" only. */
  setStatus(id: string, status: McpServerStatus, message?: string): void;
  setTools(id: string, tools: ToolDefinition[]): void;
}

/** The text a failed first connection leaves on its record: the failure's JSON text. */
export function connectionErrorText(e: unknown): string {
  try {
    const json = JSON.stringify(e);
    if (json !== undefined) return json;
  } catch {
    // no JSON form
  }
  return "Unknown connection error";
}

export interface McpServerLifecycle {
  relaunchAll(): void;
  register(cmd: string, script: string): McpServer;
  /** `onConnected` runs once the launch succeeded, before the tools are listed. */
  connect(server: McpServer, onConnected?: () => void): Promise<void>;
  remove(id: string): Promise<void>;
}

export function createMcpServerLifecycle(records: McpServerRecords): McpServerLifecycle {
  const manager = () => McpClientManager.getInstance();
  return {
    relaunchAll(): void {
      for (const server of records.all()) {
        manager()
          .connectToServer(server.id, server.cmd, server.script)
          .then(
            () => {
              logger.debug("Connected to MCP server:", server.id);
              records.setStatus(server.id, "connected");
            },
            (e: unknown) => {
              logger.error("Error connecting to MCP server:", e);
              records.setStatus(server.id, "error", errorText(e));
            },
          );
      }
    },

    register(cmd: string, script: string): McpServer {
      const server: McpServer = { id: newId(), cmd, script, status: "connecting", tools: [] };
      records.add(server);
      return server;
    },

    async connect(server: McpServer, onConnected?: () => void): Promise<void> {
      console.log(`Attempting to connect via script: ${server.cmd} ${server.script}`);
      try {
        await manager().connectToServer(server.id, server.cmd, server.script);
        records.setStatus(server.id, "connected");
        onConnected?.();
        const tools = await manager().listTools(server.id);
        console.log("Tools:", tools);
        records.setTools(server.id, tools);
      } catch (e) {
        console.error("MCP Connection error:", e);
        records.setStatus(server.id, "error", connectionErrorText(e));
        throw e;
      }
    },

    async remove(id: string): Promise<void> {
      records.remove(id);
      await manager().stopServer(id);
    },
  };
}
