// PLACEHOLDER: the edit-chat dialog for `editZazaId`. Closing it clears the flag and the id.

import { uiActions } from "../../stores/uiStore";
import { PlaceholderDialog } from "../PlaceholderDialog";

export function EditZazaDialog({ isOpen }: { isOpen: boolean }) {
  return <PlaceholderDialog view="EditZazaDialog" title="Edit Zaza" isOpen={isOpen} onClose={() => uiActions.setEditZazaModal(false)} />;
}
