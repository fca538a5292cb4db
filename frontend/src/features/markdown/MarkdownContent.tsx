// An assistant message's text as Markdown: GitHub-flavoured (tables, strikethrough, task lists,
// literal links, footnotes), every code element drawn by `CodeBlock`, nothing else changed.
// HTML in the text is shown as text, never interpreted, and a link or image address keeps its
// value only when it is relative or uses a web, IRC, mail or XMPP scheme; any other address
// (javascript:, data:, file:, …) becomes empty, so the anchor leads nowhere.

import { memo, useMemo } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { CodeBlock } from "./CodeBlock";

const REMARK_PLUGINS = [remarkGfm];

export interface MarkdownContentProps {
  content: string;
  /** Copy support of the code blocks (the chat); left out, blocks have no copy buttons. */
  codeId?: string;
  copiedCode?: string | null;
  copyToClipboard?: (text: string, codeId: string) => void;
}

export const MarkdownContent = memo(function MarkdownContent({ content, codeId, copiedCode, copyToClipboard }: MarkdownContentProps) {
  const components = useMemo<Components>(
    () => ({
      code: ({ className, children }) => (
        <CodeBlock className={className} codeId={codeId} copiedCode={copiedCode} copyToClipboard={copyToClipboard}>
          {children}
        </CodeBlock>
      ),
    }),
    [codeId, copiedCode, copyToClipboard],
  );
  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} components={components}>
      {content}
    </Markdown>
  );
});

/** The typographic styles of a rendered message: prose at the small size, slate, inverted when dark. */
export const PROSE_CLASSES =
  "prose prose-sm prose-slate dark:prose-invert max-w-none prose-pre:bg-transparent prose-pre:p-0 " +
  "prose-code:before:content-none prose-code:after:content-none";
