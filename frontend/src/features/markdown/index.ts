// Rendering of message texts (Markdown with code blocks) and of tool calls.
export { MarkdownContent, loadMarkdown, markdownLoaded } from "./DeferredMarkdown";
export type { MarkdownContentProps } from "./MarkdownContent";
export { PROSE_CLASSES } from "./proseClasses";
export { ToolCallList } from "./ToolCallList";
