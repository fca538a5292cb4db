// The frame of the "Manage …" dialogs (documentation repositories, MCP servers): a wide panel
// with its title and description, a body holding the add form above the list of what was
// added (a heading, then the rows or the empty text), and a footer with "Close". Controlled
// like `Dialog`: the caller holds the open flag, and every way of closing (the footer button,
// the close control, Escape, a press outside the panel) calls `onClose`.
//
// A row of the list (`ManageDialogRow`) is a bordered line: what the item is on the left, and
// on the right its status badge beside a delete button.

import type { ReactNode } from "react";
import { Trash2 } from "lucide-react";
import { Button } from "./Button";
import { Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./Dialog";
import { joinClassNames } from "./joinClassNames";

export interface ManageDialogProps {
  open: boolean;
  onClose: () => void;
  /** The panel's `data-view`. */
  view: string;
  title: string;
  description: ReactNode;
  /** The add form, above the list. */
  form: ReactNode;
  listTitle: string;
  /** The list's `data-part`. */
  listPart: string;
  /** The rows; `emptyText` stands in their place when there are none. */
  rows: ReactNode[];
  emptyText: string;
  emptyClassName?: string;
}

export function ManageDialog({
  open,
  onClose,
  view,
  title,
  description,
  form,
  listTitle,
  listPart,
  rows,
  emptyText,
  emptyClassName,
}: ManageDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(isOpen) => !isOpen && onClose()}>
      <DialogContent data-view={view} className="flex max-h-[85vh] flex-col sm:max-w-[42rem]">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>

        <DialogBody>
          {form}

          <div className="flex min-h-0 flex-1 flex-col gap-2">
            <h3 className="text-sm font-semibold">{listTitle}</h3>
            {rows.length === 0 ? (
              <p className={joinClassNames("text-sm text-muted-foreground", emptyClassName)}>{emptyText}</p>
            ) : (
              <ul data-part={listPart} className="min-h-0 flex-1 space-y-2 overflow-y-auto">
                {rows}
              </ul>
            )}
          </div>
        </DialogBody>

        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Close
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export interface ManageDialogRowProps {
  /** The row's own attributes (its `data-…-id`). */
  rowProps: Record<`data-${string}`, string>;
  /** Where the item's texts sit: "center" or "start" of the row's height. */
  align: "center" | "start";
  /** What the item is (its texts). */
  children: ReactNode;
  badge: ReactNode;
  /** The delete button's title and accessible name. */
  deleteLabel: string;
  deleteDisabled?: boolean;
  onDelete: () => void;
}

export function ManageDialogRow({ rowProps, align, children, badge, deleteLabel, deleteDisabled, onDelete }: ManageDialogRowProps) {
  return (
    <li {...rowProps} className={joinClassNames("flex gap-3 rounded-md border p-3", align === "center" ? "items-center" : "items-start")}>
      {children}
      <div className="flex shrink-0 items-center gap-2">
        {badge}
        <Button
          variant="ghost"
          size="icon"
          className="h-8 w-8"
          title={deleteLabel}
          aria-label={deleteLabel}
          disabled={deleteDisabled}
          onClick={onDelete}
        >
          <Trash2 className="size-4" />
        </Button>
      </div>
    </li>
  );
}
