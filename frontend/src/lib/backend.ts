// The command bridge: the front end's one way to the application's back end. Only the typed
// command client (lib/commands.ts) imports it; everything else calls the client.
//
// The shell installs a script-message handler named "ipc" whose postMessage({cmd, args})
// returns a promise of the command's reply. `invoke` wraps it:
//   - it resolves with the reply's JSON value (null for a command that answers nothing);
//   - it rejects with the plain error text (a string), exactly as the back end wrote it, so
//     callers can show it or build their own messages from it ("Idx Err <name>: <error>").
// Plug-in commands are named "plugin:<plug-in>|<command>"; the system's own commands by their
// bare names.
//
// Nothing else in the front end talks to the shell. Tests install a transport of their own
// with `setInvokeTransport` (see src/testing/recordingInvoke.ts).
//
// Runs on the page's script thread; calls may be in flight together and settle in any order.

import { errorText } from "./errorText";

export type CommandArgs = Record<string, unknown>;

/** Carries one command to the back end; resolves with its reply, rejects with anything. */
export type InvokeTransport = (cmd: string, args: CommandArgs) => Promise<unknown>;

interface IpcMessageHandler {
  postMessage(message: { cmd: string; args: CommandArgs }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcMessageHandler } };
  }
}

const webkitTransport: InvokeTransport = async (cmd, args) => {
  const handler = typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.ipc;
  if (!handler) throw "The application's command bridge is not available";
  const reply = await handler.postMessage({ cmd, args });
  return reply === undefined ? null : reply;
};

let transport: InvokeTransport = webkitTransport;

/** Replaces the transport (tests); `null` restores the shell's bridge. */
export function setInvokeTransport(next: InvokeTransport | null): void {
  transport = next ?? webkitTransport;
}

/**
 * Runs the back-end command `cmd` with `args`.
 * Resolves with the reply (null when the command answers nothing); rejects with the error text.
 */
export async function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  try {
    return (await transport(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}
