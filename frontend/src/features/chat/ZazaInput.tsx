// The chat input at the foot of the chat view: the text box, the files picked to go with the
// next message, and the toolbar (clear the context, attach a file, edit the chat, manage the
// documentation repositories, choose the model, send).
//
// Enter sends (also an empty text: the send pipeline refuses it with its toast), Shift+Enter
// makes a line break, ⌘/Ctrl+R clears the context. Typing "@@" at the end of the text removes
// it and opens the file search when the chat has a project directory; a picked file becomes a
// chip and its name is appended to the text.
//
// Edit mode: when `editMessageId` names a message, the text in the box is kept aside and the
// box shows the message; "Cancel" brings the kept-aside text back. Sending in edit mode first
// cuts the thread back to the messages before the edited one (a new thread; the old one goes to
// the archive) and sends the new text there.
//
// The input is not rebuilt when the chat or the thread changes: text, kept-aside text and
// pending files carry over. While the chat waits for its reply, its box and send button are
// disabled; other chats' inputs stay usable.

import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import TextareaAutosize from "react-textarea-autosize";
import { toast } from "sonner";
import { Database, Eraser, Paperclip, Pencil, Send, X } from "lucide-react";
import { Button, joinClassNames } from "../../components";
import { logger } from "../../lib/logger";
import { dataActions } from "../../stores/dataActions";
import { dataStore } from "../../stores/dataStore";
import { selectMessagesByThreadId } from "../../stores/dataSelectors";
import { isSending, uiActions, uiStore } from "../../stores/uiStore";
import type { ProjectDirFile, Zaza } from "../../types/rows";
import { DocsReposDialog } from "../docs";
import { FileSearchDialog } from "../files";
import { ModelSelectorButton } from "../models";
import { afterTyping, keyAction } from "./inputKeys";
import { sendMessage } from "../../stores/chatTurns";

/** The text box takes the focus this long after a file was picked (the search dialog closes first). */
export const REFOCUS_DELAY_MS = 100;

export interface ZazaInputProps {
  zaza: Zaza;
  threadId: string;
  editMessageId: string | null;
}

function focusAtEnd(box: HTMLTextAreaElement | null): void {
  if (!box) return;
  box.focus();
  const end = box.value.length;
  box.setSelectionRange(end, end);
}

export function ZazaInput({ zaza, threadId, editMessageId }: ZazaInputProps) {
  const editedContent = dataStore((s) => (editMessageId ? s.messages[editMessageId]?.content : undefined));
  const [text, setText] = useState(() => editedContent ?? "");
  const [keptAside, setKeptAside] = useState("");
  const [pending, setPending] = useState<ProjectDirFile[]>([]);
  const [fileSearchOpen, setFileSearchOpen] = useState(false);
  const [docsOpen, setDocsOpen] = useState(false);
  const sending = uiStore(isSending(zaza.id));
  const boxRef = useRef<HTMLTextAreaElement>(null);
  const textRef = useRef(text);
  textRef.current = text;

  // Each time an edit begins, the box's text is kept aside and the message is shown. An edit
  // already under way when the input first shows starts from the message (set above).
  const editShown = useRef<string | null>(editedContent !== undefined ? editMessageId : null);
  useEffect(() => {
    if (!editMessageId) {
      editShown.current = null;
      return;
    }
    if (editedContent === undefined || editShown.current === editMessageId) return;
    editShown.current = editMessageId;
    setKeptAside(textRef.current);
    setText(editedContent);
  }, [editMessageId, editedContent]);

  // Every focus of the window puts the caret at the end of the text.
  useEffect(() => {
    const onFocus = () => focusAtEnd(boxRef.current);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const refocusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (refocusTimer.current) clearTimeout(refocusTimer.current);
    },
    [],
  );

  const requestFileSearch = () => {
    // Without a project directory there is nothing to search; the request is dropped for good.
    if (zaza.project_dir_id) setFileSearchOpen(true);
  };

  const onChange = (value: string) => {
    const typed = afterTyping(value);
    setText(typed.text);
    if (typed.openFileSearch) requestFileSearch();
  };

  const onFileSelect = (file: ProjectDirFile) => {
    setPending((p) => [...p, file]);
    setText((t) => t + file.name);
    if (refocusTimer.current) clearTimeout(refocusTimer.current);
    refocusTimer.current = setTimeout(() => focusAtEnd(boxRef.current), REFOCUS_DELAY_MS);
  };

  const removeAttachment = (id: string) => setPending((p) => p.filter((f) => f.id !== id));

  const cancelEdit = () => {
    setText(keptAside);
    uiActions.setEditMessageId(null);
  };

  // The edit's thread copy is made before the sending flag is set; this keeps a second Enter
  // from copying the thread twice meanwhile.
  const cloning = useRef(false);

  const send = async () => {
    if (uiStore.getState().isSending[zaza.id] === true || cloning.current) return;
    let target = threadId;
    if (editMessageId) {
      logger.debug("handling clone thread for editing", threadId, editMessageId);
      cloning.current = true;
      try {
        target = await dataActions.cloneThreadForEditing(editMessageId);
      } catch (e) {
        logger.error("Error sending message:", e);
        return;
      } finally {
        cloning.current = false;
      }
      logger.debug("cloned thread id", target);
      uiActions.setEditMessageId(null);
    }
    uiActions.setIsSending(zaza.id, true);
    try {
      await sendMessage({ threadId: target, message: text, attachments: pending });
      setText("");
      setPending([]);
    } catch (e) {
      // The failure is logged; the text and the picked files stay for another try.
      logger.error("Error sending message:", e);
    }
  };

  const clearContext = () => {
    if (uiStore.getState().isSending[zaza.id] === true || !threadId || !zaza.id) return;
    if (selectMessagesByThreadId(dataStore.getState().messages, threadId).length === 0) {
      toast("Current thread is empty");
      return;
    }
    dataActions.clearZazaContext(zaza.id, threadId).catch((e: unknown) => logger.error("Error clearing context:", e));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = keyAction({
      key: e.key,
      shiftKey: e.shiftKey,
      metaKey: e.metaKey,
      ctrlKey: e.ctrlKey,
      isComposing: e.nativeEvent.isComposing,
    });
    if (action === null) return;
    e.preventDefault();
    if (action === "send") void send();
    else clearContext();
  };

  const editing = editMessageId !== null;
  const blank = text.trim() === "";
  const sendDisabled = blank || sending;
  const sendLabel = sending ? (editing ? "Updating..." : "Sending...") : editing ? "Update" : "Send";

  return (
    <div data-view="ZazaInput" className="mx-auto w-full max-w-4xl px-4 pb-4">
      {zaza.project_dir_id ? (
        <FileSearchDialog
          isOpen={fileSearchOpen}
          onClose={() => setFileSearchOpen(false)}
          onFileSelect={onFileSelect}
          projectDirId={zaza.project_dir_id}
        />
      ) : null}
      <DocsReposDialog isOpen={docsOpen} onClose={() => setDocsOpen(false)} />
      {editing ? (
        <div data-view="EditNotice" className="mb-1 flex items-center gap-2 text-sm text-muted-foreground">
          <span>Editing message...</span>
          <Button variant="link" size="sm" className="h-auto px-0" onClick={cancelEdit}>
            Cancel
          </Button>
        </div>
      ) : null}
      {pending.length > 0 ? (
        <div data-view="PendingAttachments" className="mb-2 flex flex-wrap gap-2">
          {pending.map((file, index) => (
            <span
              key={`${file.id}-${index}`}
              data-attachment={file.id}
              title={file.path}
              className="inline-flex items-center gap-1 rounded-md border bg-secondary/60 py-0.5 pr-1 pl-2 text-xs"
            >
              <Paperclip size={12} />
              {file.name}
              <Button
                variant="ghost"
                size="icon"
                className="size-5 rounded-full"
                title={`Remove ${file.path}`}
                aria-label={`Remove ${file.path}`}
                onClick={() => removeAttachment(file.id)}
              >
                <X size={12} />
              </Button>
            </span>
          ))}
        </div>
      ) : null}
      <div className={joinClassNames("glass rounded-2xl p-2", editing && "border-primary/40")}>
        <TextareaAutosize
          ref={boxRef}
          aria-label="Message"
          className="w-full resize-none border-0 bg-transparent p-2 outline-none"
          placeholder="Type your message here..."
          minRows={1}
          maxRows={10}
          cacheMeasurements={false}
          value={text}
          disabled={sending}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="flex items-center justify-between gap-2">
          <div className="flex items-center gap-1">
            <ToolbarButton title="⌘ + R | Clear Context" onClick={clearContext}>
              <Eraser size={18} />
            </ToolbarButton>
            <ToolbarButton title="Attach File" onClick={requestFileSearch}>
              <Paperclip size={18} />
            </ToolbarButton>
            <ToolbarButton title="Edit Zaza" onClick={() => uiActions.setEditZazaModal(true, zaza.id)}>
              <Pencil size={18} />
            </ToolbarButton>
            <ToolbarButton title="Manage Docs Repositories" onClick={() => setDocsOpen(true)}>
              <Database size={18} />
            </ToolbarButton>
          </div>
          <div className="flex items-center gap-2">
            <ModelSelectorButton />
            <Button
              size="sm"
              title="Enter"
              variant={sendDisabled ? "ghost" : "default"}
              disabled={sendDisabled}
              onClick={() => void send()}
            >
              {sendLabel}
              <Send size={16} />
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}

function ToolbarButton({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  return (
    <Button variant="ghost" size="icon" className="size-9" title={title} aria-label={title} onClick={onClick}>
      {children}
    </Button>
  );
}
