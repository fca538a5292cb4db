// The log viewer's dialog. The dialog host mounts it while `logsModalOpen` is set; every close
// request (the close control, Escape, a press outside) clears that flag.

import { Dialog, DialogContent } from "../../components";
import { uiActions } from "../../stores/uiStore";
import { LogViewer } from "./LogViewer";

export function LogsDialog({ isOpen }: { isOpen: boolean }) {
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && uiActions.setLogsModalOpen(false)}>
      <DialogContent
        data-view="LogsDialog"
        className="flex h-[80vh] max-h-[800px] flex-col gap-0 overflow-hidden p-0 sm:w-[80vw] sm:max-w-[80vw]"
      >
        <LogViewer />
      </DialogContent>
    </Dialog>
  );
}
