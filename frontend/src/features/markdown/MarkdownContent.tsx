// An assistant message's text as Markdown: GitHub-flavoured (tables, strikethrough, task lists,
// literal links, footnotes), every code element drawn by `CodeBlock`, nothing else changed.
// HTML in the text is shown as text, never interpreted, and a link or image address keeps its
// value only when it is relative or uses a web, IRC, mail, phone or XMPP scheme; any other
// address (javascript:, data:, file:, …) becomes empty.
//
// Links: a link whose address leaves the application opens as a new-tab link does (target
// "_blank"), which the shell's link handler hands to the desktop's default handler for web,
// mail and phone addresses on a plain click or Enter; a relative address (a footnote's "#…")
// stays an ordinary link. A link whose address was emptied is drawn as its text: an empty
// address is the current page, and following it would reload the application.
//
// Images: the page loads images from the application only (its content security policy), and a
// reply must not make the application fetch an address a model chose. So an image whose address
// is not relative is drawn as a link to that address, reading its alternative text (or, without
// one, the address); an image whose address was emptied shows its alternative text alone.

import { memo, useMemo, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { CodeBlock } from "./CodeBlock";

const REMARK_PLUGINS = [remarkGfm];

/** Whether `src` leaves the application: it names a scheme ("https:", …) or a host ("//…"). */
export function isRemoteAddress(src: string): boolean {
  return /^[a-z][a-z0-9+.-]*:/i.test(src) || src.startsWith("//");
}

/** The address a link or image keeps: see the header. */
function keptAddress(url: string): string {
  return /^tel:/i.test(url) ? url : defaultUrlTransform(url);
}

/** The attributes that make a link to `address` open as a new-tab link when it leaves the page. */
function leaveAttributes(address: string): { target?: string; rel?: string } {
  return isRemoteAddress(address) ? { target: "_blank", rel: "noopener noreferrer" } : {};
}

function MessageLink({ href, title, children }: { href?: string; title?: string; children?: ReactNode }) {
  const address = href ?? "";
  if (address === "") return <span data-part="link-text">{children}</span>;
  return (
    <a href={address} title={title} {...leaveAttributes(address)}>
      {children}
    </a>
  );
}

function MessageImage({ src, alt, title }: { src?: string | Blob; alt?: string; title?: string }) {
  const address = typeof src === "string" ? src : "";
  const text = alt ?? "";
  if (address === "") return text ? <span data-part="image-text">{text}</span> : null;
  if (isRemoteAddress(address)) {
    return (
      <a data-part="remote-image" href={address} title={title ?? address} {...leaveAttributes(address)}>
        {text || address}
      </a>
    );
  }
  return <img src={address} alt={text} title={title} />;
}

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
      a: ({ href, title, children }) => (
        <MessageLink href={href} title={title}>
          {children}
        </MessageLink>
      ),
      img: ({ src, alt, title }) => <MessageImage src={src} alt={alt} title={title} />,
      code: ({ className, children }) => (
        <CodeBlock className={className} codeId={codeId} copiedCode={copiedCode} copyToClipboard={copyToClipboard}>
          {children}
        </CodeBlock>
      ),
    }),
    [codeId, copiedCode, copyToClipboard],
  );
  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} components={components} urlTransform={keptAddress}>
      {content}
    </Markdown>
  );
});

/** The typographic styles of a rendered message: prose at the small size, slate, inverted when dark. */
export const PROSE_CLASSES =
  "prose prose-sm prose-slate dark:prose-invert max-w-none prose-pre:bg-transparent prose-pre:p-0 " +
  "prose-code:before:content-none prose-code:after:content-none";
