import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installRecordingBackend, type RecordingBackend } from "../../testing/recordingInvoke";
import { quietConsole } from "../../testing/quietConsole";
import { spyOnToasts, type ToastSpies } from "../../testing/toasts";
import { McpClientManager } from "../../lib/mcp/McpClientManager";
import { settingsStore } from "../../stores/settingsStore";
import { type McpServer } from "../../types/mcpServers";
import { uiStore } from "../../stores/uiStore";
import { McpServersDialog } from "./McpServersDialog";
import { commandLine } from "./commandLine";
import { eventually } from "../../testing/wait";

quietConsole();

let backend: RecordingBackend;
let toasts: ToastSpies;

beforeEach(() => {
  backend = installRecordingBackend();
  McpClientManager.getInstance().serverToolsMap.clear();
  settingsStore.setState({ mcpServers: [] });
  uiStore.setState({ mcpServersModalOpen: true });
  toasts = spyOnToasts();
});
afterEach(() => {
  cleanup();
  backend.uninstall();
  settingsStore.setState({ mcpServers: [] });
});

const commandField = () => screen.getByPlaceholderText("node or python") as HTMLInputElement;
const scriptField = () => screen.getByPlaceholderText("'/path/to/your/mcp_server.py' or '/path/to/mcp_server.js'") as HTMLInputElement;
const addButton = () => screen.getByRole("button", { name: /Add & Connect|Connecting\.\.\./ }) as HTMLButtonElement;
const rows = () => [...document.querySelectorAll<HTMLElement>("li[data-server-id]")];

function fill(command: string, script: string): void {
  fireEvent.change(commandField(), { target: { value: command } });
  fireEvent.change(scriptField(), { target: { value: script } });
}

/** Holds every launch until `release` is called (which waits for one to arrive). */
function holdLaunches(): { release: () => Promise<void> } {
  const waiting: Array<() => void> = [];
  backend.answer("mcp_client_launch", () => new Promise<null>((resolve) => waiting.push(() => resolve(null))));
  return {
    release: async () => {
      await eventually(() => expect(waiting.length).toBeGreaterThan(0));
      waiting.splice(0).forEach((go) => go());
    },
  };
}

describe("adding a server", () => {
  it("blanks only in a field: the button is enabled and pressing it asks for both fields", () => {
    render(<McpServersDialog isOpen />);
    expect(addButton().disabled).toBe(true);
    fill("   ", "/srv/a.js");
    expect(addButton().disabled).toBe(false);
    fireEvent.click(addButton());
    expect(screen.getByText("All fields are required.")).toBeTruthy();
    expect(settingsStore.getState().mcpServers).toEqual([]);
    expect(backend.calls).toEqual([]);
  });

  it("shows the exact command line before anything starts, then connects and lists the tools", async () => {
    backend.answer("mcp_client_list_tools", [{ name: "echo", inputSchema: { type: "object" } }, { name: "add", description: "Adds" }]);
    const launch = holdLaunches();
    render(<McpServersDialog isOpen />);
    fill(" node ", "  /srv/my server's/index.js ");
    const preview = document.querySelector("[data-part=launch-preview] code");
    expect(preview?.textContent).toBe(`node '/srv/my server'\\''s/index.js'`);
    expect(backend.calls).toEqual([]);

    fireEvent.click(addButton());
    const [record] = settingsStore.getState().mcpServers;
    expect(record).toMatchObject({ cmd: "node", script: "/srv/my server's/index.js", status: "connecting", tools: [] });
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(toasts.success).toHaveBeenCalledWith(`Server "/srv/my server's/index.js" added. Attempting connection...`);
    expect(scriptField().value).toBe("");
    expect(commandField().value).toBe(" node ");
    expect(commandField().disabled).toBe(true);
    expect(addButton().textContent).toBe("Connecting...");
    const row = within(rows()[0]);
    expect(row.getByText("Connecting")).toBeTruthy();
    expect((row.getByTitle(`Delete /srv/my server's/index.js`) as HTMLButtonElement).disabled).toBe(true);

    await act(() => launch.release());
    await eventually(() => expect(within(rows()[0]).getByText("Connected")).toBeTruthy());
    expect(within(rows()[0]).getByText("echo, add")).toBeTruthy();
    expect(settingsStore.getState().mcpServers[0]).toMatchObject({ status: "connected", tools: [{ name: "echo" }, { name: "add" }] });
    expect(backend.callsOf("mcp_client_launch").map((c) => c.args)).toEqual([
      { clientId: record.id, command: "node", args: ["/srv/my server's/index.js"] },
    ]);
    expect(toasts.success).toHaveBeenLastCalledWith(`Successfully connected to server "/srv/my server's/index.js".`);
    expect(McpClientManager.getInstance().getAllTools().map((t) => t.name)).toEqual(["echo", "add"]);
    expect(addButton().textContent).toBe("Add & Connect");
  });

  it("a program that cannot be started leaves the record with its error in double quotes", async () => {
    const failure = "Failed to start MCP server process: No such file or directory (os error 2)";
    backend.failWhen("mcp_client_launch", failure);
    render(<McpServersDialog isOpen />);
    fill("no-such-program", "/srv/a.js");
    fireEvent.click(addButton());
    await eventually(() => expect(within(rows()[0]).getByText("Error")).toBeTruthy());
    const line = rows()[0].querySelector("[data-part=error]");
    expect(line?.textContent).toBe(`Error: "${failure}"`);
    expect(line?.getAttribute("title")).toBe(`"${failure}"`);
    expect(within(rows()[0]).getByText("No tools available")).toBeTruthy();
    expect(toasts.error).toHaveBeenCalledWith(`Failed to connect to server "/srv/a.js".`);
    expect(settingsStore.getState().mcpServers[0]).toMatchObject({ status: "error", errorMessage: `"${failure}"` });
  });

  it("the same command and script twice makes two records and two launches", async () => {
    render(<McpServersDialog isOpen />);
    for (let i = 0; i < 2; i++) {
      fill("node", "/srv/a.js");
      fireEvent.click(addButton());
      await eventually(() => expect(addButton().textContent).toBe("Add & Connect"));
    }
    const ids = settingsStore.getState().mcpServers.map((s) => s.id);
    expect(new Set(ids).size).toBe(2);
    expect(backend.callsOf("mcp_client_launch").map((c) => c.args.clientId)).toEqual(ids);
  });

  it("an attempt goes on after the dialog closes, and a reopened dialog shows the stored outcome", async () => {
    const launch = holdLaunches();
    const view = render(<McpServersDialog isOpen />);
    fill("node", "/srv/a.js");
    fireEvent.click(addButton());
    fireEvent.click(screen.getAllByRole("button", { name: "Close" }).find((b) => b.dataset.slot === "button")!);
    expect(uiStore.getState().mcpServersModalOpen).toBe(false);
    view.unmount();
    await act(() => launch.release());
    await eventually(() => expect(settingsStore.getState().mcpServers[0].status).toBe("connected"));
    render(<McpServersDialog isOpen />);
    expect(commandField().value).toBe("");
    expect(within(rows()[0]).getByText("Connected")).toBeTruthy();
  });
});

describe("the server list", () => {
  const stored = (id: string, status: string, over: Partial<McpServer> = {}): McpServer =>
    ({ id, cmd: "node", script: `/srv/${id}.js`, status, tools: [], ...over }) as McpServer;

  it("shows each record's tools, full command line and badge; an empty list says so", () => {
    render(<McpServersDialog isOpen />);
    expect(screen.getByText("No MCP servers added yet.")).toBeTruthy();
    const long = "/very/long/" + "nested/".repeat(40) + "server.js";
    act(() =>
      settingsStore.setState({
        mcpServers: [
          stored("a", "connected", { tools: [{ name: "x", description: "" }, { name: "y", description: "" }] }),
          stored("b", "error", { script: long, errorMessage: "" }),
          stored("c", "stopped"),
        ],
      }),
    );
    const [a, b, c] = rows();
    expect(within(a).getByText("x, y")).toBeTruthy();
    expect(within(a).getByText("Connected")).toBeTruthy();
    expect(b.querySelector("[data-part=command]")?.textContent).toBe(`node ${long}`);
    expect(b.querySelector("[data-part=error]")).toBeNull();
    expect(within(b).getByText("Error")).toBeTruthy();
    expect(within(c).getByText("stopped")).toBeTruthy();
  });

  it("a record stored as connecting cannot be deleted; another is removed at once and its server stopped", async () => {
    settingsStore.setState({ mcpServers: [stored("stuck", "connecting"), stored("live", "connected")] });
    render(<McpServersDialog isOpen />);
    fireEvent.click(screen.getByTitle("Delete /srv/stuck.js"));
    expect(toasts.error).toHaveBeenCalledWith("Cannot delete a server while connecting.");
    expect(settingsStore.getState().mcpServers).toHaveLength(2);

    fireEvent.click(screen.getByTitle("Delete /srv/live.js"));
    expect(settingsStore.getState().mcpServers.map((s) => s.id)).toEqual(["stuck"]);
    await eventually(() => expect(toasts.info).toHaveBeenCalledWith(`Server "/srv/live.js" deleted.`));
    expect(backend.callsOf("mcp_client_remove").map((c) => c.args)).toEqual([{ clientId: "live" }]);
  });
});

describe("commandLine", () => {
  it.each([
    [["node", ["/srv/a.js"]], "node /srv/a.js"],
    [["python3", ["/home/me/My Servers/s.py"]], "python3 '/home/me/My Servers/s.py'"],
    [["node", ["/a;rm -rf ~"]], "node '/a;rm -rf ~'"],
    [["node", [""]], "node ''"],
  ] as const)("%j shows as %s", ([program, args], text) => {
    expect(commandLine(program, [...args])).toBe(text);
  });
});
