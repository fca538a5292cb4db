// PLACEHOLDER: the "Settings" dialog. Closing it clears `settingsModalOpen`.

import { uiActions } from "../../stores/uiStore";
import { PlaceholderDialog } from "../PlaceholderDialog";

export function SettingsDialog({ isOpen }: { isOpen: boolean }) {
  return <PlaceholderDialog view="SettingsDialog" title="Settings" isOpen={isOpen} onClose={() => uiActions.setSettingsModalOpen(false)} />;
}
