// The "Manage MCP Servers" dialog: add a local MCP server by its program and script path, watch
// each registered server's status, delete one.
//
// Mounted by ModalHost while `mcpServersModalOpen` is set; every way of closing clears the flag,
// and each opening starts with empty fields. The server list is the settings store's
// (`getMcpServers`); registering, connecting and removing go through the servers' lifecycle
// (lib/mcp/serverLifecycle.ts, bound to the settings' records in stores/mcpServers.ts).
//
// What gets started is always on screen: before "Add & Connect" is pressed the dialog shows the
// exact command line it will run, and every row shows its server's command line in full. The
// registered servers are relaunched at every start of the application, so nothing about them
// may be hidden or cut off.
//
// The dialog runs at most one connection attempt at a time (its running-attempt mark). Closing
// the dialog during an attempt lets the attempt finish in the background: the record is updated
// when it settles, and a reopened dialog shows the record's stored status.

import { useState } from "react";
import { toast } from "sonner";
import { CircleAlert, CircleX, LoaderCircle, Plug, Server } from "lucide-react";
import { Badge, Button, Input, Label, ManageDialog, ManageDialogRow } from "../../components";
import { mcpServerLifecycle } from "../../stores/mcpServers";
import { getMcpServers, settingsStore } from "../../stores/settingsStore";
import { type McpServer } from "../../types/mcpServers";
import { uiActions } from "../../stores/uiStore";
import { commandLine } from "./commandLine";

function StatusBadge({ status }: { status: string }) {
  switch (status) {
    case "connecting":
      return (
        <Badge variant="outline" className="border-blue-500 text-blue-600 dark:text-blue-400">
          <LoaderCircle className="animate-spin" aria-hidden />
          Connecting
        </Badge>
      );
    case "connected":
      return (
        <Badge variant="outline" className="border-green-600 text-green-700 dark:text-green-400">
          <Plug aria-hidden />
          Connected
        </Badge>
      );
    case "error":
      return (
        <Badge variant="destructive">
          <CircleX aria-hidden />
          Error
        </Badge>
      );
    default:
      return <Badge variant="secondary">{status}</Badge>;
  }
}

function ServerRow({ server, connecting, onDelete }: { server: McpServer; connecting: boolean; onDelete: () => void }) {
  const tools = server.tools.map((t) => t.name).join(", ");
  const error = server.status === "error" && server.errorMessage ? server.errorMessage : "";
  return (
    <ManageDialogRow
      rowProps={{ "data-server-id": server.id }}
      align="start"
      badge={<StatusBadge status={connecting ? "connecting" : server.status} />}
      deleteLabel={`Delete ${server.script}`}
      deleteDisabled={connecting}
      onDelete={onDelete}
    >
      <div className="min-w-0 flex-1 space-y-1">
        <p data-part="tools" className="text-sm font-medium break-words">
          {tools || "No tools available"}
        </p>
        <p data-part="command" className="font-mono text-xs text-muted-foreground break-all whitespace-pre-wrap">
          {commandLine(server.cmd, [server.script])}
        </p>
        {error && (
          <p data-part="error" className="truncate text-xs text-red-600 dark:text-red-400" title={error}>
            Error: {error}
          </p>
        )}
      </div>
    </ManageDialogRow>
  );
}

export function McpServersDialog({ isOpen }: { isOpen: boolean }) {
  const servers = settingsStore(getMcpServers);
  const [command, setCommand] = useState("");
  const [script, setScript] = useState("");
  const [formError, setFormError] = useState("");
  const [connectingId, setConnectingId] = useState<string | null>(null);
  const busy = connectingId !== null;

  const close = () => uiActions.setMcpServersModalOpen(false);

  const addServer = async () => {
    setFormError("");
    const cmd = command.trim();
    const path = script.trim();
    if (!cmd || !path) {
      setFormError("All fields are required.");
      return;
    }
    if (busy) {
      toast.error("Already connecting to a server. Please wait.");
      return;
    }
    const server = mcpServerLifecycle.register(cmd, path);
    toast.success(`Server "${path}" added. Attempting connection...`);
    setScript("");
    setConnectingId(server.id);

    try {
      await mcpServerLifecycle.connect(server, () => toast.success(`Successfully connected to server "${path}".`));
    } catch {
      toast.error(`Failed to connect to server "${path}".`);
    } finally {
      setConnectingId(null);
    }
  };

  const deleteServer = async (server: McpServer) => {
    if (server.status === "connecting") {
      toast.error("Cannot delete a server while connecting.");
      return;
    }
    await mcpServerLifecycle.remove(server.id);
    toast.info(`Server "${server.script}" deleted.`);
  };

  const preview = command.trim() && script.trim() ? commandLine(command.trim(), [script.trim()]) : "";

  const form = (
    <form
      className="space-y-3"
      onSubmit={(e) => {
        e.preventDefault();
        void addServer();
      }}
    >
      <div className="grid grid-cols-[7rem_1fr] items-center gap-3">
        <Label htmlFor="mcp-command">Command</Label>
        <Input
          id="mcp-command"
          placeholder="node or python"
          value={command}
          disabled={busy}
          onChange={(e) => setCommand(e.target.value)}
        />
        <Label htmlFor="mcp-script">Script Path</Label>
        <Input
          id="mcp-script"
          placeholder="'/path/to/your/mcp_server.py' or '/path/to/mcp_server.js'"
          value={script}
          disabled={busy}
          onChange={(e) => setScript(e.target.value)}
        />
      </div>
      {preview && (
        <div data-part="launch-preview" className="rounded-md border bg-muted/40 p-2 text-xs">
          <p className="text-muted-foreground">This will run, and run again at every start of the application:</p>
          <code className="mt-1 block font-mono break-all whitespace-pre-wrap">{preview}</code>
        </div>
      )}
      {formError && (
        <p data-part="form-error" className="flex items-center gap-2 text-sm text-red-600 dark:text-red-400">
          <CircleAlert className="size-4" aria-hidden />
          {formError}
        </p>
      )}
      <Button type="submit" disabled={busy || !command || !script}>
        {busy ? (
          <>
            <LoaderCircle className="size-4 animate-spin" aria-hidden />
            Connecting...
          </>
        ) : (
          <>
            <Server className="size-4" aria-hidden />
            Add &amp; Connect
          </>
        )}
      </Button>
    </form>
  );

  return (
    <ManageDialog
      open={isOpen}
      onClose={close}
      view="McpServersDialog"
      title="Manage MCP Servers"
      description="Only STDIO transport is supported. SSE and WebSocket not supported yet."
      form={form}
      listTitle="Added Servers"
      listPart="server-list"
      rows={servers.map((server) => (
        <ServerRow
          key={server.id}
          server={server}
          connecting={server.id === connectingId}
          onDelete={() => void deleteServer(server)}
        />
      ))}
      emptyText="No MCP servers added yet."
    />
  );
}
