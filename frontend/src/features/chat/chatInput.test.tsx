// The chat input: how it reads typing and keys, "@@" and picked files, edit mode, and the
// refusals of an empty send and of clearing an empty thread.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster, toast } from "sonner";
import { quietConsole } from "../../testing/quietConsole";
import { byId, message, projectDirFile, resetStores, thread, zaza } from "../../testing/fixtures";
import { dataActions } from "../../stores/dataActions";
import { dataStore } from "../../stores/dataStore";
import { logStore } from "../../stores/logStore";
import { uiActions, uiStore } from "../../stores/uiStore";
import type { Zaza } from "../../types/rows";
import { afterTyping, keyAction } from "./inputKeys";
import { sendMessage } from "../../stores/chatTurns";
import { ZazaInput } from "./ZazaInput";

vi.mock("../../stores/chatTurns", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../stores/chatTurns")>();
  return { ...real, sendMessage: vi.fn(real.sendMessage) };
});

quietConsole();

const plain = { shiftKey: false, metaKey: false, ctrlKey: false };

describe("keys and typing", () => {
  it.each([
    [{ ...plain, key: "Enter" }, "send"],
    [{ ...plain, key: "Enter", shiftKey: true }, null],
    [{ ...plain, key: "Enter", isComposing: true }, null],
    [{ ...plain, key: "r", metaKey: true }, "clear-context"],
    [{ ...plain, key: "r", ctrlKey: true }, "clear-context"],
    [{ ...plain, key: "r" }, null],
    [{ ...plain, key: "a", ctrlKey: true }, null],
  ])("%j does %s", (press, action) => {
    expect(keyAction(press)).toBe(action);
  });

  it.each([
    ["see @@", "see ", true],
    ["@@", "", true],
    ["a@@b", "a@@b", false],
    ["mail@", "mail@", false],
  ])("typing %j leaves %j (file search: %s)", (typed, text, open) => {
    expect(afterTyping(typed)).toEqual({ text, openFileSearch: open });
  });
});

describe("ZazaInput", () => {
  const chat = zaza("c1", "p1");
  const withDir = zaza("c1", "p1", { project_dir_id: "dir" });

  beforeEach(() => {
    resetStores();
    uiStore.setState({ isSending: {}, editMessageId: null });
    dataStore.setState({ chats: byId(chat), threads: byId(thread("t1", "c1")), messages: {} });
    vi.mocked(sendMessage).mockClear();
  });

  afterEach(() => {
    act(() => {
      toast.dismiss();
    });
    cleanup();
  });

  function show(z: Zaza = chat, editMessageId: string | null = null) {
    const view = render(
      <>
        <ZazaInput zaza={z} threadId="t1" editMessageId={editMessageId} />
        <Toaster />
      </>,
    );
    const box = screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
    return { ...view, box };
  }

  it("Enter in an empty box reaches the pipeline, which refuses it; the box stays enabled", async () => {
    const { box } = show();
    fireEvent.keyDown(box, { key: "Enter" });
    await screen.findByText("Message cannot be empty");
    expect(sendMessage).toHaveBeenCalledWith({ threadId: "t1", message: "", attachments: [] });
    expect(uiStore.getState().isSending.c1).toBe(false);
    expect(box.disabled).toBe(false);
    expect(Object.keys(dataStore.getState().messages)).toEqual([]);
  });

  it("Shift+Enter sends nothing; the send button is disabled for blank text", () => {
    const { box } = show();
    fireEvent.change(box, { target: { value: "   " } });
    fireEvent.keyDown(box, { key: "Enter", shiftKey: true });
    expect(sendMessage).not.toHaveBeenCalled();
    expect((screen.getByTitle("Enter") as HTMLButtonElement).disabled).toBe(true);
  });

  it("sends the text as typed and empties the box once the pipeline resolves", async () => {
    vi.mocked(sendMessage).mockResolvedValueOnce(undefined);
    const { box } = show();
    fireEvent.change(box, { target: { value: "  hi there " } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(uiStore.getState().isSending.c1).toBe(true);
    await waitFor(() => expect(box.value).toBe(""));
    expect(sendMessage).toHaveBeenCalledWith({ threadId: "t1", message: "  hi there ", attachments: [] });
  });

  it("keeps the text when the send fails, logs the failure and shows no toast of it", async () => {
    const toastError = vi.spyOn(toast, "error");
    vi.mocked(sendMessage).mockRejectedValueOnce("forbidden path: /etc/passwd");
    const { box } = show();
    fireEvent.change(box, { target: { value: "keep me" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(sendMessage).toHaveBeenCalled());
    await act(async () => {});
    expect(box.value).toBe("keep me");
    expect(toastError).not.toHaveBeenCalled();
    expect(logStore.getState().logs.map((e) => `${e.level} ${e.message}`)).toContain('error Error sending message: ["forbidden path: /etc/passwd"]');
    toastError.mockRestore();
  });

  it("does nothing while the chat is sending", () => {
    uiActions.setIsSending("c1", true);
    const { box } = show();
    expect(box.disabled).toBe(true);
    fireEvent.keyDown(box, { key: "Enter" });
    expect(sendMessage).not.toHaveBeenCalled();
    expect(screen.getByTitle("Enter").textContent).toBe("Sending...");
  });

  it("'@@' at the end opens the file search; picked files become chips and their names join the text", async () => {
    const index = projectDirFile("f1", { name: "index.tsx", path: "src/index.tsx" });
    const search = vi.spyOn(dataActions, "searchByQuery").mockResolvedValue([index]);
    const { box } = show(withDir);
    fireEvent.change(box, { target: { value: "look at @@" } });
    expect(box.value).toBe("look at ");
    await screen.findByText("Attach File");

    for (let pick = 0; pick < 2; pick++) {
      if (pick === 1) {
        fireEvent.click(screen.getByTitle("Attach File"));
        await screen.findByText("Attach File", { selector: "h2" });
      }
      fireEvent.change(screen.getByLabelText("Search for files to attach"), { target: { value: "index" } });
      await screen.findByRole("option");
      fireEvent.keyDown(screen.getByLabelText("Search for files to attach"), { key: "Enter" });
      await waitFor(() => expect(screen.queryByRole("option")).toBeNull());
    }
    expect(search).toHaveBeenCalledWith("dir", "index");
    expect(box.value).toBe("look at index.tsxindex.tsx");
    expect(screen.getAllByTitle("src/index.tsx")).toHaveLength(2);
    fireEvent.click(screen.getAllByTitle("Remove src/index.tsx")[0]);
    expect(screen.queryAllByTitle("src/index.tsx")).toHaveLength(0);
    expect(box.value).toBe("look at index.tsxindex.tsx");
  });

  it("'@@' in a chat without a directory is removed and opens nothing", () => {
    const { box } = show();
    fireEvent.change(box, { target: { value: "x@@" } });
    expect(box.value).toBe("x");
    expect(screen.queryByText("Attach File", { selector: "h2" })).toBeNull();
  });

  it("an edit shows the message, Cancel brings back the text kept aside", () => {
    dataStore.setState({ messages: byId(message("m1", "t1", { content: "old words" })) });
    const { box, rerender } = show();
    fireEvent.change(box, { target: { value: "draft" } });
    rerender(
      <>
        <ZazaInput zaza={chat} threadId="t1" editMessageId="m1" />
        <Toaster />
      </>,
    );
    expect(box.value).toBe("old words");
    expect(screen.getByText("Editing message...")).toBeDefined();
    expect(screen.getByTitle("Enter").textContent).toBe("Update");
    fireEvent.click(screen.getByText("Cancel"));
    expect(uiStore.getState().editMessageId).toBeNull();
    expect(box.value).toBe("draft");
  });

  it("sending an edit copies the thread first and sends into the copy; a failed copy stays in edit mode", async () => {
    dataStore.setState({ messages: byId(message("m1", "t1", { content: "old words" })) });
    const clone = vi.spyOn(dataActions, "cloneThreadForEditing").mockRejectedValueOnce(new Error("database is locked"));
    const { box } = show(chat, "m1");
    uiStore.setState({ editMessageId: "m1" });
    fireEvent.change(box, { target: { value: "new words" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(clone).toHaveBeenCalledTimes(1));
    await act(async () => {});
    expect(sendMessage).not.toHaveBeenCalled();
    expect(uiStore.getState()).toMatchObject({ editMessageId: "m1", isSending: {} });

    clone.mockResolvedValueOnce("t2");
    vi.mocked(sendMessage).mockResolvedValueOnce(undefined);
    fireEvent.keyDown(box, { key: "Enter" });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(sendMessage).toHaveBeenCalledWith({ threadId: "t2", message: "new words", attachments: [] }));
    expect(clone).toHaveBeenCalledTimes(2);
    expect(uiStore.getState().editMessageId).toBeNull();
    expect(uiStore.getState().isSending.c1).toBe(true);
  });

  it("⌘+R in a thread without visible messages says so and makes no thread", async () => {
    dataStore.setState({ messages: byId(message("m1", "t1", { deleted_at: "2026-03-28 14:05:09" })) });
    const clear = vi.spyOn(dataActions, "clearZazaContext");
    const { box } = show();
    fireEvent.keyDown(box, { key: "r", metaKey: true });
    await screen.findByText("Current thread is empty");
    expect(clear).not.toHaveBeenCalled();
  });
});
