// Asking the user for a directory: the system's open dialog, through the shell's dialog plug-in.
// (Tests answer it through TOVRIN_ZAZA_PICK_DIR in the shell, or through their transport.)

import { openDialog, type OpenDialogOptions } from "./commands";

/** Shows the directory dialog; answers what it gave: a path, or null (or "") when cancelled. */
export function pickDirectory(options: OpenDialogOptions): Promise<unknown> {
  return openDialog(options);
}
