// The documentation repositories dialog.
export { DocsReposDialog } from "./DocsReposDialog";
