// PLACEHOLDER: the log viewer's dialog. Closing it clears `logsModalOpen`.

import { uiActions } from "../../stores/uiStore";
import { PlaceholderDialog } from "../PlaceholderDialog";

export function LogsDialog({ isOpen }: { isOpen: boolean }) {
  return <PlaceholderDialog view="LogsDialog" title="Application Logs" isOpen={isOpen} onClose={() => uiActions.setLogsModalOpen(false)} />;
}
