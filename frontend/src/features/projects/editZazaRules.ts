// The edit-chat dialog's rules that do not need a view: its attachment list, the "@@" trigger
// and the directory picker's request.

import type { ProjectDirFile, ZazaAttachment } from "../../types/rows";

/** What the directory picker is asked for. */
export const PICK_DIRECTORY_OPTIONS = { directory: true, multiple: false, title: "Select Project Directory" } as const;

/** Typing this at the end of the system message opens the file search. */
export const FILE_SEARCH_TRIGGER = "@@";

/**
 * A stored chat attachment as an entry of the dialog's list. Stored attachments keep neither
 * their directory nor a relative path: the absolute path stands as the entry's path.
 */
export function attachmentEntry(stored: ZazaAttachment): ProjectDirFile {
  return {
    id: stored.id,
    project_dir_id: "",
    path: stored.absolute_path,
    absolute_path: stored.absolute_path,
    name: stored.name,
    ext: stored.ext,
    is_dir: stored.is_dir,
    size_bytes: null,
    last_modified: "",
  };
}

/** The typed text without a trailing "@@", and whether it had one. */
export function takeFileSearchTrigger(text: string): { text: string; triggered: boolean } {
  if (!text.endsWith(FILE_SEARCH_TRIGGER)) return { text, triggered: false };
  return { text: text.slice(0, -FILE_SEARCH_TRIGGER.length), triggered: true };
}

/** The list without the entries of `id` (a file picked twice leaves with both its entries). */
export function withoutEntry(entries: ProjectDirFile[], id: string): ProjectDirFile[] {
  return entries.filter((e) => e.id !== id);
}
