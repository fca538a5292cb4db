// A registered MCP server as the settings keep it (persisted with them) and the servers dialog
// shows it.

import type { ToolDefinition } from "./tools";

export type McpServerStatus = "connecting" | "connected" | "error";

/** One registered MCP server. Its `id` is also the back end's client id for it. */
export interface McpServer {
  id: string;
  /** The program to start, trimmed ("node", "python", ...). */
  cmd: string;
  /** The script path, trimmed; the program's one argument. */
  script: string;
  status: McpServerStatus;
  /** The tools found by the last connection made from the servers dialog. */
  tools: ToolDefinition[];
  /** What went wrong; present only while `status` is "error". */
  errorMessage?: string;
}
