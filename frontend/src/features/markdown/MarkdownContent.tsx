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
// Streaming: a text that changes (a reply growing batch by batch) is drawn block by block
// (markdownBlocks.ts): each top-level block is its own memoised renderer of the same
// configuration, given the text's link and footnote definitions (and, where it refers to a
// footnote, the footnote references before it, so its numbers and ids are those of the whole
// text), so a finished block keeps its elements and its highlighted code while later blocks
// grow, and only the last block is parsed again. The last block draws the footnote section. The
// result is what the whole text renders: the blocks' elements in order with the same line break
// between them. A text seen once (the archive, a chat opened on finished replies) is rendered
// whole, as is one with a definition inside a list, a quote or a footnote.

import { createContext, Fragment, memo, useContext, useMemo, useState, type ComponentProps, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components, type Options } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { Root as HastRoot } from "hast";
import type { Root as MdastRoot, RootContent } from "mdast";
import { CodeBlock } from "./CodeBlock";
import { InsideLink } from "./insideLink";
import { BlockTracker, definitionsOf, footnoteCalls, hasFootnotes, needsWholeText } from "./markdownBlocks";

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
type Handler = NonNullable<NonNullable<RehypeOptions["handlers"]>["root"]>;

interface RenderOptions {
  components: Components;
  rehypeOptions: RehypeOptions;
}

/**
 * The renderer's root, drawing only the block: what comes before `bodyStart` (the definitions
 * and the references of the blocks before, there so that the block's footnote references get
 * the numbers and ids they have in the whole text) is converted, which counts its references,
 * and left out. The footnote section, which follows the whole text, is drawn after the last
 * block only. Otherwise as the renderer's own root: the nodes, a line break between each two.
 */
function blockRoot(bodyStart: number, drawsFootnotes: boolean): Handler {
  const root = (state: Parameters<Handler>[0], node: MdastRoot) => {
    const starts = (child: RootContent) => child.position?.start.offset ?? 0;
    state.all({ type: "root", children: node.children.filter((c) => starts(c) < bodyStart) });
    const body = state.all({ type: "root", children: node.children.filter((c) => starts(c) >= bodyStart) });
    if (!drawsFootnotes) state.footnoteOrder.length = 0;
    const result: HastRoot = { type: "root", children: state.wrap(body) };
    state.patch(node, result);
    return state.applyData(node, result);
  };
  // The handler type is written for nodes that become elements; a root's handler answers a
  // root, as the renderer's own does.
  return root as unknown as Handler;
}

interface MarkdownTextProps {
  source: string;
  options: RenderOptions;
  /** Where the block starts in `source`, when what comes before it must not be drawn (see blockRoot). */
  bodyStart?: number;
  /** Whether the footnote section is drawn after the block (the last block of a text with footnotes). */
  drawsFootnotes?: boolean;
}

/** One Markdown text rendered with the message's configuration; drawn again only when its text or the configuration changes. */
const MarkdownText = memo(function MarkdownText({ source, options, bodyStart, drawsFootnotes = false }: MarkdownTextProps) {
  const rehypeOptions = useMemo(
    () => (bodyStart === undefined ? options.rehypeOptions : { ...options.rehypeOptions, handlers: { root: blockRoot(bodyStart, drawsFootnotes) } }),
    [options.rehypeOptions, bodyStart, drawsFootnotes],
  );
  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} remarkRehypeOptions={rehypeOptions} components={options.components} urlTransform={keptAddress}>
      {source}
    </Markdown>
  );
});

/** The footnote references of finished blocks, by the text they were read from (see `footnoteCalls`). */
class CallCache {
  private readonly calls = new Map<string, string[]>();

  of(source: string, bodyStart: number): string[] {
    let calls = this.calls.get(source);
    if (!calls) {
      calls = footnoteCalls(source, bodyStart);
      this.calls.set(source, calls);
    }
    return calls;
  }
}

export interface MarkdownContentProps {
  content: string;
  /** The message's id: keeps its footnotes' anchors apart from other messages' on the page. */
  messageId?: string;
  /** Copy support of the code blocks (the chat); left out, blocks have no copy buttons. */
  codeId?: string;
  copiedCode?: string | null;
  copyToClipboard?: (text: string, codeId: string) => void;
}

export const MarkdownContent = memo(function MarkdownContent({ content, messageId, codeId, copiedCode, copyToClipboard }: MarkdownContentProps) {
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
  const [tracker] = useState(() => new BlockTracker());
  const [callCache] = useState(() => new CallCache());
  const split = tracker.splitOf(content);
  if (split === null || needsWholeText(split)) {
    return (
      <CopyContext.Provider value={copySupport}>
        <MarkdownText source={content} options={options} />
      </CopyContext.Provider>
    );
  }
  // Each block is drawn with the text's definitions before it (they draw nothing in place), so
  // its references resolve as in the whole text; a block without brackets has no references,
  // and so does not change when a definition arrives. With footnotes, a block that refers to
  // one is also given the references of the blocks before it, and the last block draws the
  // footnote section (see blockRoot).
  const definitions = definitionsOf(split);
  const footnotes = hasFootnotes(split);
  const drawn = split.blocks.filter((b) => b.definition === null);
  let callsBefore: string[] = [];
  const texts = drawn.map((block, i) => {
    const last = i === drawn.length - 1;
    const refers = block.source.includes("[");
    if (!footnotes || (!last && !block.source.includes("[^"))) {
      return { source: definitions !== "" && refers ? `${definitions}\n\n${block.source}` : block.source };
    }
    const calls = callsBefore.map((label) => `[^${label}]`).join(" ");
    const prefix = `${definitions}\n\n${calls === "" ? "" : `${calls}\n\n`}`;
    if (!last) callsBefore = [...callsBefore, ...callCache.of(`${definitions}\n\n${block.source}`, definitions.length + 2)];
    return { source: prefix + block.source, bodyStart: prefix.length, drawsFootnotes: last };
  });
  return (
    <CopyContext.Provider value={copySupport}>
      {drawn.map((block, i) => (
        <Fragment key={block.start}>
          {i > 0 ? "\n" : null}
          <MarkdownText {...texts[i]} options={options} />
        </Fragment>
      ))}
    </CopyContext.Provider>
  );
});
