// The file search over a chat's listed project directory.
export { FileSearchDialog, type FileSearchDialogProps } from "./FileSearchDialog";
