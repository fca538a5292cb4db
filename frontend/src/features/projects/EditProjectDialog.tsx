// "Edit Project": renames the project `editProjectId` of the interface state. The name field
// is filled from the stored project whenever the id or the stored projects change. A blank
// name cannot be saved; a failed save is logged and the dialog stays open.

import { useEffect, useState } from "react";
import { Button, Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, Label } from "../../components";
import { logger } from "../../lib/logger";
import { dataActions } from "../../stores/dataActions";
import { dataStore } from "../../stores/dataStore";
import { uiActions, uiStore } from "../../stores/uiStore";

export function EditProjectDialog({ isOpen }: { isOpen: boolean }) {
  const projectId = uiStore((s) => s.editProjectId);
  const projects = dataStore((s) => s.projects);
  const [name, setName] = useState("");

  useEffect(() => {
    setName(projectId ? (projects[projectId]?.name ?? "") : "");
  }, [projectId, projects]);

  const close = () => {
    uiActions.setEditProjectModal(false);
    setName("");
  };

  const trimmed = name.trim();
  const save = async () => {
    if (!projectId || trimmed === "") return;
    try {
      await dataActions.updateProject(projectId, trimmed, projects[projectId]?.star ?? false);
    } catch (e) {
      logger.error("Error updating project:", e);
      return;
    }
    close();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogContent data-view="EditProjectDialog" className="sm:max-w-[400px]">
        <DialogHeader>
          <DialogTitle className="text-xl">Edit Project</DialogTitle>
          <DialogDescription>Update your project information</DialogDescription>
        </DialogHeader>
        <DialogBody className="gap-2">
          <Label htmlFor="project-name">Project Name</Label>
          <Input id="project-name" placeholder="Enter project name" value={name} onChange={(e) => setName(e.target.value)} />
        </DialogBody>
        <DialogFooter>
          <Button variant="outline" onClick={close}>
            Cancel
          </Button>
          <Button variant="default" disabled={trimmed === ""} onClick={() => void save()}>
            Save changes
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
