// The chat input's reading of typing and keys, apart from the view.

/** What typing "@@" at the end of the text asks for. */
export const MENTION_TRIGGER = "@@";

/**
 * The text after a change of the text box: a trailing "@@" is removed and asks for the file
 * search; "@@" anywhere else stays as typed.
 */
export function afterTyping(value: string): { text: string; openFileSearch: boolean } {
  if (value.endsWith(MENTION_TRIGGER)) return { text: value.slice(0, -MENTION_TRIGGER.length), openFileSearch: true };
  return { text: value, openFileSearch: false };
}

export interface KeyPress {
  key: string;
  shiftKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  /** An input method is composing text: its Enter confirms the composition, nothing else. */
  isComposing?: boolean;
}

/**
 * What a key press in the text box does: "send" for Enter without Shift (whatever the text
 * holds; the send pipeline refuses an empty one), "clear-context" for ⌘+R or Ctrl+R, null for
 * everything else (Shift+Enter makes a line break as usual).
 */
export function keyAction(e: KeyPress): "send" | "clear-context" | null {
  if (e.isComposing) return null;
  if (e.key === "Enter" && !e.shiftKey) return "send";
  if ((e.key === "r" || e.key === "R") && (e.metaKey || e.ctrlKey)) return "clear-context";
  return null;
}
