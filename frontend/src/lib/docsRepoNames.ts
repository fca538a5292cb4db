// Names derived from a documentation repository: the display name and "owner/name" slug of its
// URL, and the name of the documentation-search tool the models see for it.
//
// The URL functions split on "/" and nothing else, so they never fail:
//   https://git.example.test/acme/guides.git   name "guides", owner "acme", slug "acme/guides"
//   git@git.example.test:acme/guides.git        name "guides", owner "git@git.example.test:acme"
//   https://git.example.test/acme/guides/       name "" (a trailing "/" leaves an empty segment)
//
// A tool name is the prefix and the repository id with "_" for "-". Repository ids are
// version-7 UUIDs, so the name holds only the prefix, lower-case hex digits and "_". The tool
// loop routes a call to a repository only when its name equals the tool name of a stored
// repository: the model chooses the name, and it must never reach the back end as a path.
// Pure functions; any thread.

import type { DocsRepo } from "../types/rows";

export const DOCS_TOOL_PREFIX = "search_docs_";

/** The last "/"-separated segment of `url`, with one trailing ".git" removed. */
export function repoNameFromUrl(url: string): string {
  const segments = url.split("/");
  return segments[segments.length - 1].replace(/\.git$/, "");
}

/** The second-to-last "/"-separated segment of `url` ("" when there is none). */
export function repoOwnerFromUrl(url: string): string {
  const segments = url.split("/");
  return segments.length >= 2 ? segments[segments.length - 2] : "";
}

/** "owner/name" of `url`, as the two functions above give them. */
export function repoSlugFromUrl(url: string): string {
  return `${repoOwnerFromUrl(url)}/${repoNameFromUrl(url)}`;
}

/** The documentation tool's name of a repository. */
export function docsToolName(repo: Pick<DocsRepo, "id">): string {
  return DOCS_TOOL_PREFIX + repo.id.replaceAll("-", "_");
}

/** The stored repository whose tool is called `toolName`, or undefined when none is. */
export function docsRepoOfTool(repos: Iterable<DocsRepo>, toolName: string): DocsRepo | undefined {
  for (const repo of repos) if (docsToolName(repo) === toolName) return repo;
  return undefined;
}
