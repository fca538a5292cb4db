// The box of a fenced code block, shared by the highlighted block and its plain stand-in so that
// the block keeps its place when the highlighter arrives.
import type { CSSProperties } from "react";

export const CODE_STYLE: CSSProperties = {
  margin: 0,
  borderRadius: "0.5rem",
  fontSize: "13px",
  lineHeight: 1.5,
  tabSize: 4,
};

// The dark code style's box colour (that of vscDarkPlus).
export const CODE_BACKGROUND = "#1e1e1e";

// The dark code style's box and text colours, for the plain stand-in.
export const PLAIN_CODE_STYLE: CSSProperties = {
  ...CODE_STYLE,
  background: CODE_BACKGROUND,
  color: "#d4d4d4",
  padding: "1em",
  overflow: "auto",
  whiteSpace: "pre",
  fontFamily: 'Menlo, Monaco, Consolas, "Andale Mono", "Ubuntu Mono", "Courier New", monospace',
};
