// How a tool-call row reads on screen: its status, and per section (arguments, result, error)
// the value shown and whether the "could not parse" note goes with it.

import { parseJsonOrText } from "../../lib/providers/contract";
import type { MessageTool } from "../../types/rows";

export type ToolCallStatus = "success" | "error" | "loading";

/** "success" once a result is stored, else "error" once an error is stored, else "loading". */
export function toolCallStatus(tool: Pick<MessageTool, "response_success" | "response_error">): ToolCallStatus {
  if (tool.response_success !== null && tool.response_success !== undefined) return "success";
  if (tool.response_error !== null && tool.response_error !== undefined) return "error";
  return "loading";
}

export interface SectionValue {
  /** The text of the preformatted box; null means "N/A". */
  display: string | null;
  /**
   * The stored text is valid JSON whose value is a string: that is how a value that was itself
   * unparsable text is kept, so the note tells the reader they see the raw string.
   */
  rawStringNote: boolean;
}

/** The display of one stored text (JSON or not); see `SectionValue`. */
export function sectionValue(stored: string | null | undefined): SectionValue {
  const parsed = parseJsonOrText(stored);
  const rawStringNote = typeof parsed === "string" && parsed !== stored;
  return { display: displayText(parsed), rawStringNote };
}

/** Null for an absent or null value; objects and arrays as two-space JSON; others as text. */
export function displayText(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === "object") {
    try {
      return JSON.stringify(value, null, 2);
    } catch {
      return String(value);
    }
  }
  return String(value);
}
