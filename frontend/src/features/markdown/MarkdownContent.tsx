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
// reply must not make the application fetch an address a model chose, nor show a broken image
// for an address that names none of the application's files. So no image is drawn as an image:
// one whose address names a scheme is drawn as a link to that address, reading its alternative
// text (or, without one, the address); one whose address was emptied shows its alternative text
// alone; one with a relative or host-relative address ("../img/a.png", "//host/a.png") shows its
// alternative text (or the address) with the address as the tooltip, as a relative link does.
// An image inside a link (a linked badge) is drawn as its text within that link, as is a link
// there, so the link has no link inside it and opens its own address (insideLink.ts).
//
// Footnotes: their anchors ("user-content-fn-1", the back links' "user-content-fnref-1", the
// section heading's "footnote-label") carry the message's id when the view gives one, so the
// footnotes of two messages on one page never point into each other; every attribute the
// renderer gives a link (id, data-footnote-ref, aria-describedby, class, …) is kept.
//
// Streaming: a text that changes (a reply growing batch by batch) is drawn from the tree of its
// whole text, kept as it grows (markdownTree.ts: only the text after the last point that
// appended text can no longer change is parsed again), one top-level node at a time, each
// exactly as the renderer draws it as part of the whole text (blockDrawings.ts). A node is drawn
// again only when its tree, the definitions of the labels it refers to, or the footnote numbers
// before it changed, so a finished block keeps its elements and its highlighted code while later
// blocks grow, and a definition growing at the end draws again only the blocks that refer to it.
// The footnote section is drawn after the last node. When the view is told the text has stopped
// growing (`streaming` false), the text is parsed again whole once, so the finished message is
// the text rendered once whatever the growth did. A text seen once (the archive, a chat opened on
// finished replies) is rendered whole, by the renderer itself.

import { createContext, Fragment, memo, useContext, useMemo, useState, type ComponentProps, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components, type Options } from "react-markdown";
import remarkGfm from "remark-gfm";
import { CodeBlock } from "./CodeBlock";
import { InsideLink } from "./insideLink";
import { BlockDrawings, type RenderSettings } from "./blockDrawings";
import { TreeTracker } from "./markdownTree";

const REMARK_PLUGINS = [remarkGfm];

/** The renderer's prefix of element ids (remark-rehype's default, for a view without ids). */
const ID_PREFIX = "user-content-";

/** The id the renderer gives a footnote section's heading, whatever the prefix. */
const FOOTNOTE_LABEL = "footnote-label";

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

type LinkProps = Omit<ComponentProps<"a">, "ref">;

function MessageLink({ href, title, children, labelId, ...attributes }: LinkProps & { labelId: string }) {
  const address = href ?? "";
  const kind = addressKind(address);
  // Inside another link (an autolink or a footnote reference in a link's text) a link is its
  // text, keeping its id for a footnote's back link.
  if (useContext(InsideLink)) {
    return (
      <span id={attributes.id} data-part="link-text">
        {children}
      </span>
    );
  }
  if (kind === "none") {
    return (
      <span data-part="link-text" title={address || undefined}>
        {children}
      </span>
    );
  }
  // A footnote reference names the section heading, whose id carries the message's prefix.
  const describedBy = attributes["aria-describedby"] === FOOTNOTE_LABEL ? labelId : attributes["aria-describedby"];
  return (
    <a {...attributes} aria-describedby={describedBy} href={address} title={title} {...(kind === "remote" ? LEAVE_ATTRIBUTES : {})}>
      <InsideLink.Provider value={true}>{children}</InsideLink.Provider>
    </a>
  );
}

function MessageImage({ src, alt, title }: { src?: string | Blob; alt?: string; title?: string }) {
  const address = typeof src === "string" ? src : "";
  const text = alt ?? "";
  const insideLink = useContext(InsideLink);
  if (address === "") return text ? <span data-part="image-text">{text}</span> : null;
  if (insideLink) return <span data-part="image-text">{text || address}</span>;
  if (addressKind(address) === "remote") {
    return (
      <a data-part="remote-image" href={address} title={title ?? address} {...LEAVE_ATTRIBUTES}>
        {text || address}
      </a>
    );
  }
  return (
    <span data-part="image-text" title={address}>
      {text || address}
    </span>
  );
}

/** The copy support of a message's code blocks (see CodeBlock.tsx). */
interface CopySupport {
  codeId?: string;
  copiedCode?: string | null;
  copyToClipboard?: (text: string, codeId: string) => void;
}

// The copy state reaches the code blocks through a context rather than through the renderer's
// components, so the components stay the same while the copy mark comes and goes: a change of
// component would draw every block, highlighting included, anew.
const CopyContext = createContext<CopySupport>({});

function MessageCode({ className, children }: { className?: string; children?: ReactNode }) {
  const { codeId, copiedCode, copyToClipboard } = useContext(CopyContext);
  return (
    <CodeBlock className={className} codeId={codeId} copiedCode={copiedCode} copyToClipboard={copyToClipboard}>
      {children}
    </CodeBlock>
  );
}

type RehypeOptions = NonNullable<Options["remarkRehypeOptions"]>;

interface RenderOptions {
  components: Components;
  rehypeOptions: RehypeOptions;
}

/** One Markdown text rendered whole with the message's configuration; drawn again only when its text or the configuration changes. */
const MarkdownText = memo(function MarkdownText({ source, options }: { source: string; options: RenderOptions }) {
  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} remarkRehypeOptions={options.rehypeOptions} components={options.components} urlTransform={keptAddress}>
      {source}
    </Markdown>
  );
});

export interface MarkdownContentProps {
  content: string;
  /** The message's id: keeps its footnotes' anchors apart from other messages' on the page. */
  messageId?: string;
  /** Copy support of the code blocks (the chat); left out, blocks have no copy buttons. */
  codeId?: string;
  copiedCode?: string | null;
  copyToClipboard?: (text: string, codeId: string) => void;
  /**
   * Whether the text is still growing (a reply being streamed). Once it is false after the text
   * grew, the text is parsed again whole, so the finished message is its text rendered once.
   */
  streaming?: boolean;
}

export const MarkdownContent = memo(function MarkdownContent({ content, messageId, codeId, copiedCode, copyToClipboard, streaming }: MarkdownContentProps) {
  const options = useMemo<RenderOptions>(() => {
    const prefix = messageId ? `${ID_PREFIX}${messageId}-` : ID_PREFIX;
    const labelId = messageId ? prefix + FOOTNOTE_LABEL : FOOTNOTE_LABEL;
    return {
      rehypeOptions: { clobberPrefix: prefix },
      components: {
        a: ({ node: _node, ...props }) => <MessageLink {...props} labelId={labelId} />,
        img: ({ src, alt, title }) => <MessageImage src={src} alt={alt} title={title} />,
        h2: ({ node: _node, id, ...props }) => <h2 {...props} id={id === FOOTNOTE_LABEL ? labelId : id} />,
        code: ({ className, children }) => <MessageCode className={className}>{children}</MessageCode>,
      },
    };
  }, [messageId]);
  const copySupport = useMemo<CopySupport>(() => ({ codeId, copiedCode, copyToClipboard }), [codeId, copiedCode, copyToClipboard]);
  const [tracker] = useState(() => new TreeTracker());
  const tree = tracker.treeOf(content, streaming === false);
  const settings = useMemo<RenderSettings>(
    () => ({ clobberPrefix: options.rehypeOptions.clobberPrefix ?? ID_PREFIX, components: options.components, urlTransform: keptAddress }),
    [options],
  );
  const [drawings] = useState(() => new BlockDrawings());
  if (tree === null) {
    return (
      <CopyContext.Provider value={copySupport}>
        <MarkdownText source={content} options={options} />
      </CopyContext.Provider>
    );
  }
  const units = drawings.draw(tree.nodes, settings);
  return (
    <CopyContext.Provider value={copySupport}>
      {units.map((unit, i) => (
        <Fragment key={unit.key}>
          {i > 0 ? "\n" : null}
          {unit.element}
        </Fragment>
      ))}
    </CopyContext.Provider>
  );
});
