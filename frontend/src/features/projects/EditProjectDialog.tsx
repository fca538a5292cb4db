// PLACEHOLDER: the edit-project dialog for `editProjectId`. Closing it clears the flag and the id.

import { uiActions } from "../../stores/uiStore";
import { PlaceholderDialog } from "../PlaceholderDialog";

export function EditProjectDialog({ isOpen }: { isOpen: boolean }) {
  return <PlaceholderDialog view="EditProjectDialog" title="Edit Project" isOpen={isOpen} onClose={() => uiActions.setEditProjectModal(false)} />;
}
