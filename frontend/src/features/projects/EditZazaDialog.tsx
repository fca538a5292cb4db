// "Edit Zaza": the chat `editZazaId`'s name, system message, project directory and attached
// files. The form is taken from the stores when the dialog is created (the dialog host creates
// it afresh on every opening).
//
// A directory picked with "Set Path"/"Change" is applied at once (it starts the directory's
// listing and links the chat), so "Cancel" keeps it. "@@" typed at the end of the system
// message opens the file search over the chat's directory, and the dialog gives way to it until
// a file is chosen or the search is closed. "Save changes" writes the name, a non-blank system
// message, the directory again (a new listing) and the whole attachment list, in that order;
// a failure stops there with the earlier steps in effect. A press while a save runs is ignored.

import { useRef, useState } from "react";
import { toast } from "sonner";
import { FolderIcon, PaperclipIcon, XIcon } from "lucide-react";
import { Button, Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, Label } from "../../components";
import { pickDirectory as showDirectoryDialog } from "../../lib/directoryPicker";
import { logger } from "../../lib/logger";
import { dataActions } from "../../stores/dataActions";
import { dataSelectors } from "../../stores/dataSelectors";
import { dataStore } from "../../stores/dataStore";
import { uiActions, uiStore } from "../../stores/uiStore";
import type { ProjectDirFile } from "../../types/rows";
import { FileSearchDialog } from "../files";
import { PICK_DIRECTORY_OPTIONS, attachmentEntry, takeFileSearchTrigger, withoutEntry } from "./editZazaRules";

/** The form as it is when the dialog opens on `zazaId`. */
function initialForm(zazaId: string | null) {
  const state = dataStore.getState();
  const zaza = zazaId ? state.chats[zazaId] : undefined;
  const dir = zaza?.project_dir_id ? state.projectDirs[zaza.project_dir_id] : undefined;
  return {
    name: zaza?.name ?? "",
    systemMessage: zaza?.system_message ?? "",
    path: dir?.path ?? null,
    attachments: dataSelectors.getAttachmentsByZazaId(zazaId).map(attachmentEntry),
  };
}

export function EditZazaDialog({ isOpen }: { isOpen: boolean }) {
  const zazaId = uiStore((s) => s.editZazaId);
  const zaza = dataSelectors.getZazaById(zazaId);
  const projectDir = dataSelectors.getProjectDirById(zaza?.project_dir_id);

  const [initial] = useState(() => initialForm(zazaId));
  const [name, setName] = useState(initial.name);
  const [systemMessage, setSystemMessage] = useState(initial.systemMessage);
  const [path, setPath] = useState<string | null>(initial.path);
  const [attachments, setAttachments] = useState<ProjectDirFile[]>(initial.attachments);
  const [fileSearchWanted, setFileSearchWanted] = useState(false);
  // A save under way: a second press meanwhile would replace the attachment rows a second time
  // while the first save's inserts are still running, and store every file twice.
  const saving = useRef(false);

  const fileSearchShown = fileSearchWanted && projectDir !== undefined;
  const trimmedName = name.trim();

  const close = () => {
    uiActions.setEditZazaModal(false);
    setName("");
    setSystemMessage("");
    setPath(null);
  };

  const typeSystemMessage = (typed: string) => {
    const { text, triggered } = takeFileSearchTrigger(typed);
    setSystemMessage(text);
    // Without a directory there is nothing to search: the "@@" is only removed.
    if (triggered && projectDir) setFileSearchWanted(true);
  };

  const fileChosen = (file: ProjectDirFile) => {
    setAttachments((list) => [...list, file]);
    setFileSearchWanted(false);
    setSystemMessage((text) => text + file.name);
  };

  const pickDirectory = async () => {
    let picked: unknown;
    try {
      picked = await showDirectoryDialog(PICK_DIRECTORY_OPTIONS);
    } catch (e) {
      logger.error("Error selecting project directory:", e);
      return;
    }
    logger.debug("Selected directory", picked);
    if (typeof picked !== "string" || picked === "") return;
    setPath(picked);
    const current = zazaId ? dataStore.getState().chats[zazaId] : undefined;
    if (current) {
      // A failure has been logged by the data layer; the form keeps the path.
      dataActions.updateZazaPath(current.id, current.project_id, picked).catch(() => {});
    }
  };

  const save = async () => {
    if (!zazaId || trimmedName === "" || saving.current) return;
    const current = dataStore.getState().chats[zazaId];
    if (!current) {
      toast.error("Zaza not found");
      return;
    }
    saving.current = true;
    try {
      await dataActions.updateZaza(zazaId, trimmedName, current.star);
      const trimmedMessage = systemMessage.trim();
      if (trimmedMessage !== "") await dataActions.updateZazaSystemMessage(zazaId, trimmedMessage);
      if (path) await dataActions.updateZazaPath(zazaId, current.project_id, path);
      await dataActions.attachFilesToZaza(zazaId, attachments);
    } catch (e) {
      logger.error("Error updating chat:", e);
      toast.error("Failed to update chat");
      return;
    } finally {
      saving.current = false;
    }
    toast.success("Zaza updated successfully");
    close();
  };

  return (
    <>
      {/* Unmounted, not merely closed, while the search is shown: the dialog comes back as a
          fresh mount rather than racing its own closing animation. The form lives above it. */}
      {!fileSearchShown && (
        <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
          <DialogContent data-view="EditZazaDialog" className="sm:max-w-[500px]">
            <DialogHeader>
              <DialogTitle className="text-xl">Edit Zaza</DialogTitle>
              <DialogDescription>Update your chat name and system message</DialogDescription>
            </DialogHeader>
            <DialogBody>
              <div className="grid gap-2">
                <Label htmlFor="zaza-name">Zaza Name</Label>
                <Input id="zaza-name" placeholder="Enter chat name" value={name} onChange={(e) => setName(e.target.value)} />
              </div>
              <div className="grid gap-2">
                <div className="flex items-center gap-2">
                  <Label htmlFor="system-message">System Message</Label>
                  {projectDir?.path && <span className="text-xs text-gray-500">(You can use @@ to attach files)</span>}
                </div>
                {attachments.length > 0 && (
                  <div className="flex flex-wrap gap-2" data-view="ZazaAttachmentChips">
                    {attachments.map((entry, index) => (
                      <span
                        key={`${entry.id}-${index}`}
                        title={entry.path}
                        className="flex items-center gap-1 rounded-md border bg-muted px-2 py-1 text-xs"
                      >
                        <PaperclipIcon className="size-3" />
                        <span>{entry.name}</span>
                        <Button
                          variant="ghost"
                          size="icon"
                          className="size-5 rounded-full"
                          title={`Remove ${entry.path}`}
                          onClick={() => setAttachments((list) => withoutEntry(list, entry.id))}
                        >
                          <XIcon className="size-3" />
                        </Button>
                      </span>
                    ))}
                  </div>
              )}
              <textarea
                id="system-message"
                placeholder="Enter system message for the AI"
                className="h-32 w-full resize-none rounded-md border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-blue-500 focus-visible:outline-none"
                value={systemMessage}
                onChange={(e) => typeSystemMessage(e.target.value)}
              />
              <p className="text-xs text-gray-500">This message provides context and instructions to the AI about how to respond.</p>
            </div>
            <div className="grid gap-2">
              <div className="flex items-center gap-2">
                <FolderIcon className="size-4 shrink-0" />
                <div data-view="ProjectPath" className="glass min-w-0 flex-1 truncate rounded-md px-3 py-1.5 text-sm">
                  {path ?? <span className="text-muted-foreground">(not specified)</span>}
                </div>
                <Button variant="outline" size="sm" onClick={() => void pickDirectory()}>
                  {path ? "Change" : "Set Path"}
                </Button>
              </div>
              <p className="text-xs text-gray-500">Specify project root to attach files via typing @@</p>
            </div>
          </DialogBody>
          <DialogFooter>
            <Button variant="outline" onClick={close}>
              Cancel
            </Button>
            <Button variant="default" disabled={trimmedName === ""} onClick={() => void save()}>
              Save changes
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      )}
      {projectDir && (
        <FileSearchDialog
          isOpen={fileSearchShown}
          onClose={() => setFileSearchWanted(false)}
          onFileSelect={fileChosen}
          projectDirId={projectDir.id}
        />
      )}
    </>
  );
}
