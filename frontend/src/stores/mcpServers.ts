// The registered MCP servers' records in the settings (persisted with them), and the one
// lifecycle of the servers (lib/mcp/serverLifecycle.ts) bound to these records: the servers
// dialog registers, connects and removes through `mcpServerLifecycle`, the start sequence
// relaunches through `initMcpServers`.

import { createMcpServerLifecycle } from "../lib/mcp/serverLifecycle";
import type { McpServer, McpServerStatus } from "../types/mcpServers";
import type { ToolDefinition } from "../types/tools";
import { settingsStore } from "./settingsStore";

function updateServer(id: string, change: (server: McpServer) => McpServer): void {
  const servers = settingsStore.getState().mcpServers;
  const at = servers.findIndex((s) => s.id === id);
  if (at < 0) return;
  const next = servers.slice();
  next[at] = change(servers[at]);
  settingsStore.setState({ mcpServers: next });
}

export const mcpServerActions = {
  addMcpServer(server: McpServer): void {
    settingsStore.setState((s) => ({ mcpServers: [...s.mcpServers, server] }));
  },

  deleteMcpServer(id: string): void {
    const servers = settingsStore.getState().mcpServers;
    if (!servers.some((s) => s.id === id)) return;
    settingsStore.setState({ mcpServers: servers.filter((s) => s.id !== id) });
  },

  /** Sets the status; `errorMessage` is the message for "error" and absent otherwise. */
  updateMcpServerStatus(id: string, status: McpServerStatus, message?: string): void {
    updateServer(id, (server) => {
      const { errorMessage: _previous, ...rest } = server;
      void _previous;
      return status === "error" && message !== undefined ? { ...rest, status, errorMessage: message } : { ...rest, status };
    });
  },

  updateMcpServerTools(id: string, tools: ToolDefinition[]): void {
    updateServer(id, (server) => ({ ...server, tools }));
  },

  /**
   * Relaunches every registered server, in list order, without waiting: each launch reports
   * "connected" or "error" (with the failure's text) on its own record when it settles.
   * Returns at once. Records' `tools` are left alone.
   */
  initMcpServers(): void {
    mcpServerLifecycle.relaunchAll();
  },
};

/** The servers' lifecycle over the settings' records. */
export const mcpServerLifecycle = createMcpServerLifecycle({
  all: () => settingsStore.getState().mcpServers,
  add: mcpServerActions.addMcpServer,
  remove: mcpServerActions.deleteMcpServer,
  setStatus: mcpServerActions.updateMcpServerStatus,
  setTools: mcpServerActions.updateMcpServerTools,
});
