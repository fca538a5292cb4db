// The panel across the top of the chat view: the chat's name with an edit button, a toggle for
// the system-message panel and "Open Archive".

import { useState } from "react";
import { ArchiveBoxIcon } from "@heroicons/react/24/outline";
import { ChevronDown, ChevronUp, Pencil } from "lucide-react";
import { Button, Collapse } from "../../components";

export interface ZazaHeaderProps {
  name: string;
  systemMessage: string;
  onEdit: () => void;
  onShowArchive: () => void;
}

export function ZazaHeader({ name, systemMessage, onEdit, onShowArchive }: ZazaHeaderProps) {
  const [open, setOpen] = useState(false);
  return (
    // The card keeps the column of the messages and the input (max-w-4xl less px-4), and a gap
    // to the window's top edge while the messages scroll under it.
    <div data-view="ZazaHeader" className="sticky top-0 z-10 mx-auto mb-4 w-full max-w-4xl px-4 pt-3">
      <div className="glass rounded-xl px-4 py-2">
        <div className="flex items-center justify-between gap-2">
          <div className="flex min-w-0 items-center gap-1">
            <h2 className="truncate text-lg font-semibold">{name}</h2>
            <Button variant="ghost" size="icon" className="size-8" title="Edit chat" aria-label="Edit chat" onClick={onEdit}>
              <Pencil size={16} />
            </Button>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            <Button
              variant="outline"
              size="icon"
              className="size-8"
              title="System message"
              aria-label="System message"
              aria-expanded={open}
              onClick={() => setOpen((o) => !o)}
            >
              {open ? <ChevronUp size={16} /> : <ChevronDown size={16} />}
            </Button>
            <Button variant="ghost" size="sm" onClick={onShowArchive}>
              <ArchiveBoxIcon className="size-4" />
              Open Archive
            </Button>
          </div>
        </div>
        <Collapse open={open} transition={{ duration: 0.3 }}>
          <div data-view="SystemMessage" className="whitespace-pre-wrap pt-2 text-sm text-muted-foreground">
            {systemMessage}
          </div>
        </Collapse>
      </div>
    </div>
  );
}
