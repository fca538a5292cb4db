// The MCP client manager lives in lib/mcp/; this path is kept for its early importers.
export { McpClientManager, toToolDefinition, type McpTool, type McpToolCall, type ToolResultPair } from "./mcp/McpClientManager";
