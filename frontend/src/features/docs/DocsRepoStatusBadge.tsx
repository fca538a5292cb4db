// The badge of a documentation repository's status word. The word is compared without regard
// to letter case, so the front end's words ("indexing", "ready", "error") and the back end's
// stored ones ("Indexing", "ready", "Error") look alike; any other word ("Cloning",
// "Fetching") shows as stored on a grey badge.

import { CircleCheck, CircleX, GitBranch, LoaderCircle } from "lucide-react";
import { Badge } from "../../components";

/** Whether `status` is the error word, in any case. */
export function isErrorStatus(status: string): boolean {
  return status.toLowerCase() === "error";
}

export function DocsRepoStatusBadge({ status }: { status: string }) {
  switch (status.toLowerCase()) {
    case "pending":
      return (
        <Badge variant="secondary" data-status="pending">
          <GitBranch aria-hidden /> Pending
        </Badge>
      );
    case "indexing":
      return (
        <Badge variant="outline" data-status="indexing" className="border-purple-500/50 text-purple-600 dark:text-purple-400">
          <LoaderCircle className="animate-spin" aria-hidden /> Indexing
        </Badge>
      );
    case "ready":
      return (
        <Badge variant="outline" data-status="ready" className="border-green-500/50 text-green-600 dark:text-green-400">
          <CircleCheck aria-hidden /> Ready
        </Badge>
      );
    case "error":
      return (
        <Badge variant="destructive" data-status="error">
          <CircleX aria-hidden /> Error
        </Badge>
      );
    default:
      return (
        <Badge variant="secondary" data-status="other">
          {status}
        </Badge>
      );
  }
}
