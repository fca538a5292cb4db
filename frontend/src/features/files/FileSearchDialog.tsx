// "Attach File": a keyboard-driven search over the listed files of one project directory
// (`project_dirs_files`, filled by the back end's listing). The chat input opens it on "@@" or
// its "Attach File" button, the edit-chat dialog for the chat's own attachments.
//
// Each opening starts with an empty query, no highlight and no results, and gives the search
// box the focus 100 ms later. A search runs 50 ms after the last change of the query and asks
// for at most 10 files; an empty query asks nothing. Searches are not sequenced: a late answer
// to an older query still shows. Once the dialog has closed or left the page, answers are
// dropped. Choosing a result hands its row to `onFileSelect`, then empties the query and calls
// `onClose`.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Input, Modal, ModalBody, ModalDescription, ModalHeader, ModalTitle, debounce, joinClassNames } from "../../components";
import { dataActions } from "../../stores/dataActions";
import type { ProjectDirFile } from "../../types/rows";
import { chosenIndex, moveHighlight, type HighlightMove } from "./fileSearchKeys";

export const SEARCH_DELAY_MS = 50;
export const FOCUS_DELAY_MS = 100;

export interface FileSearchDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onFileSelect: (file: ProjectDirFile) => void;
  projectDirId: string;
}

export function FileSearchDialog({ isOpen, onClose, onFileSelect, projectDirId }: FileSearchDialogProps) {
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(-1);
  const [results, setResults] = useState<ProjectDirFile[]>([]);
  const [loading, setLoading] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  // Answers are written only while the dialog is shown.
  const shownRef = useRef(false);

  const search = useMemo(
    () =>
      debounce(async (dirId: string, text: string) => {
        if (text === "") {
          if (shownRef.current) setResults([]);
          return;
        }
        if (shownRef.current) setLoading(true);
        try {
          const rows = await dataActions.searchByQuery(dirId, text);
          if (shownRef.current) setResults(rows);
        } catch (e) {
          console.error("Error searching files:", e);
          if (shownRef.current) setResults([]);
        } finally {
          if (shownRef.current) setLoading(false);
        }
      }, SEARCH_DELAY_MS),
    [],
  );

  useEffect(() => {
    shownRef.current = isOpen;
    if (!isOpen) {
      search.cancel();
      return;
    }
    setQuery("");
    setHighlight(-1);
    setResults([]);
    setLoading(false);
    const timer = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isOpen, search]);

  useEffect(
    () => () => {
      shownRef.current = false;
      search.cancel();
    },
    [search],
  );

  // A highlighted result scrolls into view only as far as needed.
  useEffect(() => {
    if (highlight < 0) return;
    const option = listRef.current?.querySelector<HTMLElement>(`#file-option-${highlight}`);
    option?.scrollIntoView?.({ block: "nearest" });
  }, [highlight]);

  const changeQuery = (text: string) => {
    setQuery(text);
    setHighlight(-1);
    void search(projectDirId, text);
  };

  const choose = (index: number) => {
    const file = results[index];
    if (!file) return;
    onFileSelect(file);
    setQuery("");
    setHighlight(-1);
    onClose();
  };

  const move = (how: HighlightMove) => {
    const next = moveHighlight(highlight, results.length, how);
    setHighlight(next);
    if (next === -1) inputRef.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const count = results.length;
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
        e.preventDefault();
        if (count > 0) move(e.key === "ArrowDown" ? "down" : "up");
        return;
      case "Tab":
        if (count === 0) return; // the usual focus move
        e.preventDefault();
        move(e.shiftKey ? "shift-tab" : "tab");
        return;
      case "Enter":
        e.preventDefault();
        choose(chosenIndex(highlight, count));
        return;
      case "Escape":
        // Handled here, so the shell's own Escape listener does not close a second time.
        e.preventDefault();
        e.stopPropagation();
        onClose();
        return;
    }
  };

  return (
    <Modal open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <div data-view="FileSearchDialog">
        <ModalHeader>
          <ModalTitle>Attach File</ModalTitle>
          <ModalDescription>Use ↑↓ or Tab to navigate, Enter to select, Esc to close.</ModalDescription>
        </ModalHeader>
        <ModalBody className="flex flex-col gap-3 p-6 sm:max-w-[425px]" onKeyDown={onKeyDown}>
          <Input
            ref={inputRef}
            id="file-search"
            placeholder="Search files (e.g., index.tsx)"
            aria-label="Search for files to attach"
            aria-autocomplete="list"
            aria-controls="file-listbox"
            aria-activedescendant={highlight >= 0 ? `file-option-${highlight}` : undefined}
            autoComplete="off"
            value={query}
            onChange={(e) => changeQuery(e.target.value)}
          />
          {loading ? (
            <div className="py-4 text-center text-sm">Loading...</div>
          ) : results.length > 0 ? (
            <div
              ref={listRef}
              id="file-listbox"
              role="listbox"
              aria-label="Matching files"
              className="max-h-60 overflow-y-auto rounded-md border"
            >
              {results.map((file, index) => (
                <div
                  key={`${file.id}-${index}`}
                  id={`file-option-${index}`}
                  role="option"
                  aria-selected={index === highlight}
                  className={joinClassNames("cursor-pointer px-3 py-2", index === highlight && "bg-accent text-accent-foreground")}
                  onMouseEnter={() => setHighlight(index)}
                  onClick={() => {
                    setHighlight(index);
                    choose(index);
                  }}
                >
                  <div className="font-medium">{file.name}</div>
                  <div className="truncate text-xs text-muted-foreground">{file.path}</div>
                </div>
              ))}
            </div>
          ) : query !== "" ? (
            <div className="py-4 text-center text-sm text-muted-foreground">No files found.</div>
          ) : null}
        </ModalBody>
      </div>
    </Modal>
  );
}
