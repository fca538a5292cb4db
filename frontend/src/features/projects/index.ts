// The edit dialogs of a project and of a chat.
export { EditProjectDialog } from "./EditProjectDialog";
export { EditZazaDialog } from "./EditZazaDialog";
