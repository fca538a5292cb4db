// Rendering of message texts (Markdown with code blocks) and of tool calls.
export { MarkdownContent, PROSE_CLASSES, type MarkdownContentProps } from "./MarkdownContent";
export { ToolCallList } from "./ToolCallList";
