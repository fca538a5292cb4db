// An assistant message's text as Markdown: GitHub-flavoured (tables, strikethrough, task lists,
// literal links, footnotes), every code element drawn by `CodeBlock`, nothing else changed.
// HTML in the text is shown as text, never interpreted, and a link or image address keeps its
// value only when it is relative or uses a web, IRC, mail, phone or XMPP scheme; any other
// address (javascript:, data:, file:, …) becomes empty.
//
// Links: a link whose address names a scheme opens as a new-tab link does (target "_blank"),
// which the shell's link handler hands to the desktop's default handler for web, mail and phone
// addresses on a plain click or Enter; a footnote's "#…" stays an ordinary link into the message.
// Every other link is drawn as its text, with its address as the tooltip: an emptied address is
// the current page, and a relative one ("../a.md", "/b.md", "c.md#d", "./e/") or a host-relative
// one ("//host/path") resolves against the application's own page, not against the document the
// model quoted. None of them names anything the user can open, and following one would load the
// application again in place of the interface.
//
// Images: the page loads images from the application only (its content security policy), and a
// reply must not make the application fetch an address a model chose. So an image whose address
// names a scheme is drawn as a link to that address, reading its alternative text (or, without
// one, the address); an image whose address was emptied shows its alternative text alone, and
// one with a host-relative address its alternative text (or the address) with the address as
// the tooltip.

import { memo, useMemo, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { CodeBlock } from "./CodeBlock";

const REMARK_PLUGINS = [remarkGfm];

/**
 * What an address of a reply names: a place outside the application ("https:", "mailto:", …:
 * it names a scheme), a place in the message (a footnote's "#…"), or nothing the user can open
 * (empty, relative or host-relative: see the header).
 */
export function addressKind(address: string): "remote" | "anchor" | "none" {
  if (/^[a-z][a-z0-9+.-]*:/i.test(address)) return "remote";
  if (address.startsWith("#")) return "anchor";
  return "none";
}

/** The address a link or image keeps: see the header. */
function keptAddress(url: string): string {
  return /^tel:/i.test(url) ? url : defaultUrlTransform(url);
}

/** The attributes that make a link open as a new-tab link. */
const LEAVE_ATTRIBUTES = { target: "_blank", rel: "noopener noreferrer" } as const;

function MessageLink({ href, title, children }: { href?: string; title?: string; children?: ReactNode }) {
  const address = href ?? "";
  const kind = addressKind(address);
  if (kind === "none") {
    return (
      <span data-part="link-text" title={address || undefined}>
        {children}
      </span>
    );
  }
  return (
    <a href={address} title={title} {...(kind === "remote" ? LEAVE_ATTRIBUTES : {})}>
      {children}
    </a>
  );
}

function MessageImage({ src, alt, title }: { src?: string | Blob; alt?: string; title?: string }) {
  const address = typeof src === "string" ? src : "";
  const text = alt ?? "";
  if (address === "") return text ? <span data-part="image-text">{text}</span> : null;
  if (addressKind(address) === "remote") {
    return (
      <a data-part="remote-image" href={address} title={title ?? address} {...LEAVE_ATTRIBUTES}>
        {text || address}
      </a>
    );
  }
  if (address.startsWith("//")) {
    return (
      <span data-part="image-text" title={address}>
        {text || address}
      </span>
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
