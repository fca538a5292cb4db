// A code element of rendered Markdown. With a language (a fenced block with an info string) it
// is a highlighted block in the dark code style; without one it is inline code, which is also
// how a fence without an info string shows (inside the renderer's preformatted block).
//
// In the chat a block has two "Copy code" buttons (top right, beside the code rather than over
// it, and right-aligned below the block) that hand the code text and `codeId` to
// `copyToClipboard`; the bubble keeps one `copiedCode` for all its blocks, so every block of
// the message shows the copied mark at once. Without `copyToClipboard` (the archive) the block
// has no buttons.
//
// The highlighter loads with the first block that needs it (HighlightedCode.tsx); until then the
// block shows its text plainly in the same dark box.
//
// Memoised by what it draws: the renderer hands a new children array on every render, so two
// code elements are the same when their class names and text are; and the highlighted box is
// kept per (language, text), so neither a new batch of a streamed reply nor the copy mark
// highlights a block again.

import { lazy, memo, Suspense, useMemo, type ReactNode } from "react";
import { Check, Copy } from "lucide-react";
import { joinClassNames } from "../../components";
import { CODE_BACKGROUND, PLAIN_CODE_STYLE } from "./codeStyle";
import { childrenText, codeLanguage, codeText } from "./codeText";

const HighlightedCode = lazy(() => import("./HighlightedCode"));

export interface CodeBlockProps {
  className?: string;
  children?: ReactNode;
  /** The identifier of the copy mark (the chat passes the message id). */
  codeId?: string;
  /** The code id whose copy mark is showing, or null. */
  copiedCode?: string | null;
  copyToClipboard?: (text: string, codeId: string) => void;
}

function sameCode(a: CodeBlockProps, b: CodeBlockProps): boolean {
  return (
    a.className === b.className &&
    a.codeId === b.codeId &&
    a.copiedCode === b.copiedCode &&
    a.copyToClipboard === b.copyToClipboard &&
    (a.children === b.children || childrenText(a.children) === childrenText(b.children))
  );
}

export const CodeBlock = memo(function CodeBlock({ className, children, codeId = "", copiedCode = null, copyToClipboard }: CodeBlockProps) {
  const language = codeLanguage(className);
  const text = codeText(children);
  const box = useMemo(
    () =>
      language === null ? null : (
        <Suspense fallback={<div style={PLAIN_CODE_STYLE}><code>{text}</code></div>}>
          <HighlightedCode language={language} text={text} />
        </Suspense>
      ),
    [language, text],
  );
  if (language === null) {
    return <code className={joinClassNames("rounded bg-secondary/50 px-1 py-0.5", className)}>{children}</code>;
  }
  const copied = copiedCode !== null && copiedCode === codeId;
  const Icon = copied ? Check : Copy;
  const copy = () => copyToClipboard?.(text, codeId);
  if (!copyToClipboard) {
    return (
      <div data-code-block={language} className="not-prose my-2">
        {box}
      </div>
    );
  }
  // The corner button has a column of its own beside the code, in the same dark box: the code
  // scrolls in its own part of the box, so no character is ever drawn under the button.
  return (
    <div data-code-block={language} className="not-prose my-2">
      <div className="flex items-start rounded-lg" style={{ background: CODE_BACKGROUND }}>
        <div className="min-w-0 flex-1">{box}</div>
        <button
          type="button"
          aria-label="Copy code"
          title="Copy code"
          onClick={copy}
          className="m-2 shrink-0 rounded-md bg-white/10 p-1.5 text-[#d4d4d4] hover:bg-white/20"
        >
          <Icon size={14} />
        </button>
      </div>
      <div className="mt-1 flex justify-end">
        <button
          type="button"
          aria-label="Copy code"
          title="Copy code"
          onClick={copy}
          className="inline-flex items-center rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-accent-foreground"
        >
          <Icon size={14} />
          {copied ? " Copied!" : " Copy"}
        </button>
      </div>
    </div>
  );
}, sameCode);
