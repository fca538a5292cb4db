// A reply's text cut into its top-level Markdown blocks (paragraphs, headings, lists, block
// quotes, code blocks, tables, breaks, HTML, link definitions), so that a streamed reply can be
// rendered block by block: a block that is finished renders the same whatever is appended after
// it, and only the last block (where appended text lands) needs parsing again.
//
// Why only the end moves: appended text can only continue or change the last top-level block
// (a setext underline, a list or table growing, an open fence, a lazy line); every block before
// it is closed. Two exceptions: a link definition whose title starts on the next line (`[a]: /u`
// then `"ti` is a definition and a paragraph until `tle"` arrives and the paragraph becomes the
// definition's title), and a list followed by the number of an ordered item (`1. a`, a blank
// line, then `2` is a list and a paragraph until `.` arrives and makes it the list's second
// item). Such a block just before the last one is parsed again with it.
//
// A block's text runs from its start to the next block's start (the blank lines between belong
// to the block before); parsed alone, it gives the same syntax as in the whole text, except for
// what other blocks define: references to link and footnote definitions (the renderer hands
// every block the text's definitions, `definitionsOf`) and the numbers of footnote references,
// which count the references of the blocks before (`footnoteCalls`). A definition inside a
// container (a list, a quote, a footnote) is not handed on: such a text is rendered whole
// (`needsWholeText`).

import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";

const parser = unified().use(remarkParse).use(remarkGfm).freeze();

type Root = ReturnType<typeof parser.parse>;
type SyntaxNode = Root["children"][number];

export interface MarkdownBlock {
  /** Where the block starts in the text. */
  start: number;
  /** The block's text: from its start to the next block's start, or to the end. */
  source: string;
  /** The kind of syntax node the block is ("paragraph", "list", "code", …). */
  kind: string;
  /** The exact text of a top-level link or footnote definition (it draws nothing in place); null for any other block. */
  definition: string | null;
  /** Whether the block holds a link or footnote definition inside a container. */
  crossReferences: boolean;
}

export interface BlockSplit {
  text: string;
  blocks: MarkdownBlock[];
}

/** Whether a node, or anything inside it, satisfies `test`. */
function contains(node: SyntaxNode, test: (n: SyntaxNode) => boolean): boolean {
  if (!("children" in node)) return false;
  return (node.children as SyntaxNode[]).some((child) => test(child) || contains(child, test));
}

/** The blocks of `text` from `offset` on (the text there starts a block). */
function blocksFrom(text: string, offset: number): MarkdownBlock[] {
  const nodes = parser.parse(text.slice(offset)).children;
  const starts = nodes.map((node, i) => (i === 0 ? offset : offset + (node.position?.start.offset ?? 0)));
  return nodes.map((node, i) => {
    const start = starts[i];
    const end = i + 1 < nodes.length ? starts[i + 1] : text.length;
    const defines = node.type === "definition" || node.type === "footnoteDefinition";
    return {
      start,
      kind: node.type,
      source: text.slice(start, end),
      definition: defines ? text.slice(offset + (node.position?.start.offset ?? 0), offset + (node.position?.end.offset ?? 0)) : null,
      crossReferences: contains(node, (n) => n.type === "footnoteDefinition" || n.type === "definition"),
    };
  });
}

/**
 * Whether appended text can still make `last` part of the block before it (see the header): a
 * definition's next line can become its title, and a list's next paragraph its next item while
 * that paragraph is only the number of an ordered item's marker ("2" before "2.").
 */
function mayJoinPrevious(before: MarkdownBlock, last: MarkdownBlock): boolean {
  if (before.kind === "definition") return true;
  return before.kind === "list" && last.kind === "paragraph" && /^ {0,3}\d{1,9}$/.test(last.source);
}

/**
 * The blocks of `text`. Given the split of an earlier text that `text` continues, only its last
 * block (and a definition right before it) is parsed again; otherwise the whole text is parsed.
 */
export function splitBlocks(text: string, previous?: BlockSplit): BlockSplit {
  if (!previous || previous.blocks.length === 0 || !text.startsWith(previous.text)) {
    return { text, blocks: blocksFrom(text, 0) };
  }
  const old = previous.blocks;
  let from = old.length - 1;
  if (from > 0 && mayJoinPrevious(old[from - 1], old[from])) from -= 1;
  return { text, blocks: [...old.slice(0, from), ...blocksFrom(text, old[from].start)] };
}

/** Whether the text must be rendered whole: it has a definition inside a container, which is not handed to the other blocks. */
export function needsWholeText(split: BlockSplit): boolean {
  return split.blocks.some((b) => b.crossReferences);
}

/** Whether the text defines a footnote (its references are numbered across blocks). */
export function hasFootnotes(split: BlockSplit): boolean {
  return split.blocks.some((b) => b.kind === "footnoteDefinition");
}

/**
 * The footnote references of the part of `source` from `bodyStart` on, in order, each as its
 * label; `source` holds the definitions the part may refer to before it.
 */
export function footnoteCalls(source: string, bodyStart: number): string[] {
  const calls: string[] = [];
  const visit = (node: SyntaxNode) => {
    if (node.type === "footnoteReference") calls.push(node.label ?? node.identifier);
    if ("children" in node) (node.children as SyntaxNode[]).forEach(visit);
  };
  for (const node of parser.parse(source).children) {
    if ((node.position?.start.offset ?? 0) >= bodyStart) visit(node);
  }
  return calls;
}

/** The text's top-level link and footnote definitions in order, as one text to put before a block's own. */
export function definitionsOf(split: BlockSplit): string {
  return split.blocks
    .filter((b) => b.definition !== null)
    .map((b) => b.definition)
    .join("\n\n");
}

/**
 * One message's text followed across renders. `splitOf` answers null for the text it first sees
 * (a message drawn once is parsed once, as a whole) and, from the first change on, the text's
 * blocks, continuing the previous split when the text was appended to. Asked again for the same
 * text, it answers the same split.
 */
export class BlockTracker {
  private text: string | null = null;
  private split: BlockSplit | null = null;

  splitOf(text: string): BlockSplit | null {
    if (this.text === null) {
      this.text = text;
      return null;
    }
    if (text !== this.text) {
      this.split = splitBlocks(text, this.split ?? undefined);
      this.text = text;
    }
    return this.split;
  }
}
