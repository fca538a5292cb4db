// What a code element of rendered Markdown carries: its language (from the class names the
// Markdown renderer gives a fenced block) and its text.

import type { ReactNode } from "react";

const LANGUAGE_CLASS = /language-(\w+)/;

/**
 * The language named by the first `language-<word>` class, where a word is letters, digits and
 * underscores only (so a fence marked "c++" gives "c"); null when there is none.
 */
export function codeLanguage(className: string | undefined): string | null {
  const match = LANGUAGE_CLASS.exec(className ?? "");
  return match ? match[1] : null;
}

/** The children of a code element as text, with one trailing line break removed. */
export function codeText(children: ReactNode): string {
  return childrenText(children).replace(/\n$/, "");
}

/** The children of a code element as text, as they are. */
export function childrenText(node: ReactNode): string {
  if (node === null || node === undefined || typeof node === "boolean") return "";
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(childrenText).join("");
  return "";
}
