import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dataStore } from "../stores/dataStore";
import { logStore } from "../stores/logStore";
import { byId, message, messageAttachment, messageTool, resetStores, zazaAttachment } from "../testing/fixtures";
import { quietConsole } from "../testing/quietConsole";
import { installRecordingBackend, type RecordingBackend } from "../testing/recordingInvoke";
import type { Message } from "../types/rows";
import { buildHistory, readMessageAttachments, readZazaAttachments } from "./turnHistory";

quietConsole();

let backend: RecordingBackend;
/** Files on the fake disk, answered as lists of byte values as the plug-in answers them. */
let disk: Record<string, string | number[]>;

beforeEach(() => {
  resetStores();
  disk = {};
  backend = installRecordingBackend();
  backend.answer("plugin:fs|read_text_file", (call: { args: Record<string, unknown> }) => {
    const content = disk[String(call.args.path)];
    if (content === undefined) throw `failed to open file at path: ${String(call.args.path)}`;
    return typeof content === "string" ? [...new TextEncoder().encode(content)] : content;
  });
});
afterEach(() => backend.uninstall());

const reads = () => backend.callsOf("plugin:fs|read_text_file").map((c) => c.args.path);
const errorLogs = () => logStore.getState().logs.filter((l) => l.level === "error").map((l) => l.message);

async function history(messages: Message[]) {
  const rows = dataStore.getState();
  return buildHistory(messages, await readMessageAttachments(messages, rows), rows);
}

describe("message history", () => {
  it("keeps stored texts, sends every role but assistant as user, and carries tool rows", async () => {
    const tool = messageTool("t1", "m2");
    const messages = [message("m1", "th", { content: "hi" }), message("m2", "th", { role: "assistant", content: "yo" }), message("m3", "th", { role: "system" as never, content: "x" })];
    dataStore.setState({ messageTools: { m2: [tool] } });
    expect(await history(messages)).toEqual([
      { role: "user", content: "hi", tools: [] },
      { role: "assistant", content: "yo", tools: [tool] },
      { role: "user", content: "x", tools: [] },
    ]);
    expect(reads()).toEqual([]);
  });

  it("appends a file's block to every message it is attached to, reading it once", async () => {
    disk["/p/src/util.ts"] = "x = 1";
    const messages = [message("m1", "th", { content: "Explain this" }), message("m2", "th", { content: "And again" })];
    dataStore.setState({
      messages: byId(...messages),
      messageAttachments: {
        m1: [messageAttachment("a1", "m1", { absolute_path: "/p/src/util.ts" })],
        m2: [messageAttachment("a2", "m2", { absolute_path: "/p/src/util.ts" })],
      },
    });
    const result = await history(messages);
    expect(result.map((h) => h.content)).toEqual(["Explain this\n\nutil.ts:\nx = 1\n", "And again\n\nutil.ts:\nx = 1\n"]);
    expect(reads()).toEqual(["/p/src/util.ts"]);
    // The store's messages are untouched.
    expect(dataStore.getState().messages.m1.content).toBe("Explain this");
  });

  it("leaves out an unreadable file with a log record, and an empty one silently", async () => {
    disk["/p/empty.txt"] = "";
    disk["/p/ok.txt"] = "fine";
    const messages = [message("m1", "th", { content: "look" })];
    dataStore.setState({
      messageAttachments: {
        m1: [
          messageAttachment("a1", "m1", { absolute_path: "/p/gone.txt" }),
          messageAttachment("a2", "m1", { absolute_path: "/p/empty.txt" }),
          messageAttachment("a3", "m1", { absolute_path: "/p/ok.txt" }),
        ],
      },
    });
    expect((await history(messages))[0].content).toBe("look\n\nok.txt:\nfine\n");
    expect(errorLogs()).toEqual(['Error reading attachment: ["/p/gone.txt","failed to open file at path: /p/gone.txt"]']);
  });

  it("decodes the plug-in's bytes as UTF-8, dropping a byte-order mark and replacing bad sequences", async () => {
    disk["/p/a.txt"] = [0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa9, 0xff, 0x21];
    const messages = [message("m1", "th", { content: "t" })];
    dataStore.setState({ messageAttachments: { m1: [messageAttachment("a1", "m1", { absolute_path: "/p/a.txt" })] } });
    expect((await history(messages))[0].content).toBe("t\n\na.txt:\nhé\uFFFD!\n");
  });
});

describe("chat attachments", () => {
  it("gives the empty text for no files, and a block per readable file, empty ones included", async () => {
    expect(await readZazaAttachments([])).toBe("");
    disk["/p/rules.md"] = "be kind";
    disk["/p/empty.md"] = "";
    const text = await readZazaAttachments([
      zazaAttachment("z1", "c", { absolute_path: "/p/rules.md" }),
      zazaAttachment("z2", "c", { absolute_path: "/p/missing.md" }),
      zazaAttachment("z3", "c", { absolute_path: "/p/empty.md" }),
    ]);
    expect(text).toBe("\n\n/p/rules.md:\nbe kind\n\n\n\n/p/empty.md:\n\n\n");
    expect(errorLogs()[0]).toMatch(/^Error reading attachment: \["\/p\/missing.md"/);
  });
});
