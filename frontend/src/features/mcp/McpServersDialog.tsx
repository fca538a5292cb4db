// PLACEHOLDER: the "Manage MCP Servers" dialog. Closing it clears `mcpServersModalOpen`.

import { uiActions } from "../../stores/uiStore";
import { PlaceholderDialog } from "../PlaceholderDialog";

export function McpServersDialog({ isOpen }: { isOpen: boolean }) {
  return <PlaceholderDialog view="McpServersDialog" title="Manage MCP Servers" isOpen={isOpen} onClose={() => uiActions.setMcpServersModalOpen(false)} />;
}
