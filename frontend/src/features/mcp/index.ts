// The MCP servers dialog.
export { McpServersDialog } from "./McpServersDialog";
