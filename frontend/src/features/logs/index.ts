// The in-app log viewer dialog.
export { LogsDialog } from "./LogsDialog";
