// A dialog shell with only its title, standing in for a dialog whose content is not built yet.
// It closes through `onClose`, like the dialog it stands for.

import { Dialog, DialogContent, DialogHeader, DialogTitle } from "./Dialog";

export function PlaceholderDialog({ title, isOpen, onClose, view }: { title: string; isOpen: boolean; onClose: () => void; view: string }) {
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent data-view={view}>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}
