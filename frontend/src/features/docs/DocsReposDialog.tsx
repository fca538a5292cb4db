// The "Manage Documentation Repositories" dialog: add a Git repository of Markdown documentation
// (its URL and start directory, validated against the remote before anything is stored), watch
// each repository's status, delete one.
//
// Rendered by the chat input, which holds the open flag; the dialog stays mounted while the
// input does, so its fields keep their text between openings. The rows are the data store's
// (`getVisibleDocsRepos`), read on every render: a badge changes as soon as the repository's
// run ends. Adding and deleting go through the data actions (stores/docsRepoActions.ts), which
// also report the back end's clone and index run with toasts of their own.

import { useState } from "react";
import { toast } from "sonner";
import { CircleAlert, GitBranch, LoaderCircle } from "lucide-react";
import { Button, Input, Label, ManageDialog, ManageDialogRow } from "../../components";
import { dataActions } from "../../stores/dataActions";
import { dataSelectors } from "../../stores/dataSelectors";
import type { DocsRepo } from "../../types/rows";
import { DocsRepoStatusBadge, isErrorStatus } from "./DocsRepoStatusBadge";

export interface DocsReposDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

function RepoRow({ repo }: { repo: DocsRepo }) {
  const name = dataActions.repoNameFromUrl(repo.url);
  const error = isErrorStatus(repo.status) && repo.error_message ? repo.error_message : "";

  const remove = async () => {
    try {
      await dataActions.deleteDocsRepo(repo.id);
      toast.info(`Repository "${name}" deleted.`);
    } catch (e) {
      console.error("Failed to delete repository:", e);
      toast.error("Failed to delete repository.");
    }
  };

  return (
    <ManageDialogRow
      rowProps={{ "data-repo-id": repo.id }}
      align="center"
      badge={<DocsRepoStatusBadge status={repo.status} />}
      deleteLabel={`Delete ${name}`}
      onDelete={() => void remove()}
    >
      <div className="min-w-0 flex-1">
        <p data-part="dir" className="truncate text-sm font-medium">
          {repo.dir}
        </p>
        <p data-part="url" className="truncate text-xs text-muted-foreground" title={repo.url}>
          {repo.url}
        </p>
        {error && (
          <p data-part="error" className="truncate text-xs text-red-600 dark:text-red-400" title={error}>
            {error}
          </p>
        )}
      </div>
    </ManageDialogRow>
  );
}

export function DocsReposDialog({ isOpen, onClose }: DocsReposDialogProps) {
  const repos = dataSelectors.getVisibleDocsRepos();
  const [url, setUrl] = useState("");
  const [dir, setDir] = useState("");
  const [busy, setBusy] = useState(false);
  const [formError, setFormError] = useState("");

  const addRepo = async () => {
    setFormError("");
    if (!dir.trim() || !url.trim()) {
      setFormError("Both Name and URL are required.");
      return;
    }
    setBusy(true);
    try {
      // The check sees the URL as typed; the repository is stored with the trimmed texts.
      const check = await dataActions.validateDocsRepoUrl(url);
      if (!check.isValid) {
        setFormError(check.error || "Invalid repository URL.");
        return;
      }
      const directory = dir.trim();
      try {
        await dataActions.addDocsRepo(url.trim(), directory);
        setUrl("");
        setDir("");
        toast.success(`Repository "${directory}" added. Indexing...`);
      } catch (e) {
        console.error("Failed to add repository:", e);
        toast.error("Failed to add repository.");
        setFormError("An unexpected error occurred.");
      }
    } finally {
      setBusy(false);
    }
  };

  const form = (
    <form
      className="space-y-3 border-b pb-4"
      onSubmit={(e) => {
        e.preventDefault();
        void addRepo();
      }}
    >
      <div className="grid grid-cols-4 items-center gap-3">
        <Label htmlFor="repo-url" className="justify-self-end text-right">
          Git URL
        </Label>
        <Input
          id="repo-url"
          className="col-span-3"
          placeholder="https://git.example.com/acme/docs.git"
          value={url}
          disabled={busy}
          onChange={(e) => setUrl(e.target.value)}
        />
        <Label htmlFor="repo-name" className="justify-self-end text-right">
          Directory
        </Label>
        <Input
          id="repo-name"
          className="col-span-3"
          placeholder="src/content/docs"
          value={dir}
          disabled={busy}
          onChange={(e) => setDir(e.target.value)}
        />
      </div>
      {formError && (
        <p data-part="form-error" className="flex items-center justify-end gap-2 text-sm text-red-600 dark:text-red-400">
          <CircleAlert className="size-4" aria-hidden />
          {formError}
        </p>
      )}
      <div className="flex justify-end">
        <Button type="submit" disabled={busy || !url || !dir}>
          {busy ? (
            <>
              <LoaderCircle className="size-4 animate-spin" aria-hidden />
              Adding...
            </>
          ) : (
            <>
              <GitBranch className="size-4" aria-hidden />
              Add Repository
            </>
          )}
        </Button>
      </div>
    </form>
  );

  return (
    <ManageDialog
      open={isOpen}
      onClose={onClose}
      view="DocsReposDialog"
      title="Manage Documentation Repositories"
      description="Add Git repositories containing MD or MDX documentation files. These will be indexed for AI search."
      form={form}
      listTitle="Added Repositories"
      listPart="repo-list"
      rows={repos.map((repo) => (
        <RepoRow key={repo.id} repo={repo} />
      ))}
      emptyText="No repositories added yet."
      emptyClassName="py-4 text-center"
    />
  );
}
