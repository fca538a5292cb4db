// PLACEHOLDER for the MCP client manager, the front end's one bridge to the four MCP commands
// (launch, list tools, call a tool, stop) with its tool cache. Only what the start-up's
// relaunch of the registered servers calls exists here: `getInstance` and `connectToServer`.
// Until the manager is built, a launch fails with MCP_NOT_AVAILABLE, so a registered server
// shows the status "error" instead of a connection that was never made.

export const MCP_NOT_AVAILABLE = "MCP servers are not available in this version";

export class McpClientManager {
  private static instance: McpClientManager | null = null;

  /** The one shared instance, created on the first request. */
  static getInstance(): McpClientManager {
    if (!McpClientManager.instance) McpClientManager.instance = new McpClientManager();
    return McpClientManager.instance;
  }

  /** Launches the server `id` (`command` with `script` as its one argument) and caches its tools. */
  async connectToServer(id: string, command: string, script: string): Promise<void> {
    void id;
    void command;
    void script;
    throw MCP_NOT_AVAILABLE;
  }
}
