// The syntax tree of a message's whole text, kept as the text grows: each growth parses again
// only the text from the last point where appended text can no longer change what comes
// before, and keeps the top-level nodes before that point as they were.
//
// The restart point is the start of the line of the last top-level node whose line follows a
// blank line and whose first line is complete (ends in a line break). The text before a blank
// line closes every container that the next line does not continue, and once that next line
// has been read whole, the parser has decided that it starts a new top-level block: the blocks
// before are closed, their extent fixed, and the parser's state at that line is the state at
// the start of a text. Nothing appended can reopen them. (A line that is still growing, "* **"
// or "#" or "2", may yet be anything, so the node it starts is never a restart point; and
// without a blank line before, a node can still be taken into the one before it: a setext
// underline, a lazy line, a definition's title, an indented line read in the parser's state
// after a code block.) Nor is indented code, or the node after it: the parser carries the code
// block's state over the blank lines after it, and the line after it is read in a state that
// the blocks before it leave (an ordered item or an empty item there starts a list or stays a
// paragraph depending on them). The differential test (streamingDifferential.test.tsx) holds the rule
// to the tree of the whole text at every growth.
//
// A long table or list is one top-level node, so when it is the last node it is continued
// rather than parsed again whole. A table's rows are its lines: a row's cells depend only on its
// line and on the table's columns (the header and delimiter rows), and a row is finished once a
// line follows it. So the rows but the last are kept, and the text is parsed again from the last
// row's line, after the header and delimiter lines; the rows that parse gives follow the kept
// ones, and what follows the table is what follows it there. A list's items but the last are
// finished once the last item's marker has been read (nothing appended reaches back past it;
// but where an item ends can wait for the first line of the next, so the last two are parsed
// again), and an item parsed from the start of its line, as a list of its own, is the item it
// is in the list (where that parse does not begin with a list of the same kind at that place, the
// line has become something else, and the text is parsed again from the restart point as
// usual). The list keeps its first item's number, and is loose where its last items' parse says
// so or a blank line stands between two of its items (what the parser counts: two line breaks
// between an item's end and the next item's marker).
//
// What a node's inline content reads still depends on the text after it: a reference ("[a]",
// "[^1]") is one only where its label is defined, anywhere in the text. So the text after the
// restart point is parsed with the labels defined before it stated first (as definitions of
// their own, then a thematic break that closes a footnote's container, then a blank line; the
// nodes they make are dropped), and when the set of defined labels changes, the whole text is
// parsed again: a label is defined once per definition, not once per growth.
//
// A byte-order mark at the start of the text is not part of the Markdown (the renderer drops it
// too): the tree is the tree of `body`, the text without it.

import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";
import type { List, Root, RootContent, Nodes, Table } from "mdast";

const parser = unified().use(remarkParse).use(remarkGfm).freeze();

export interface TextTree {
  /** The text as given. */
  text: string;
  /** The text without a leading byte-order mark: every offset in the tree is into it. */
  body: string;
  /** The top-level nodes. */
  nodes: RootContent[];
  /** The labels the text defines, as one key (see `labelsKey`). */
  labels: string;
  /** Whether the tree was parsed from the whole text at once. */
  whole: boolean;
}

const start = (node: Nodes) => node.position?.start.offset ?? 0;

/** Where the line holding `offset` starts. */
export function lineStart(text: string, offset: number): number {
  return text.lastIndexOf("\n", offset - 1) + 1;
}

interface Label {
  kind: "definition" | "footnoteDefinition";
  label: string;
  identifier: string;
}

const definedCache = new WeakMap<RootContent, Label[]>();

/** The link and footnote labels a top-level node defines, anywhere inside it. */
function definedBy(node: RootContent): Label[] {
  // A table's cells hold inline content only.
  if (node.type === "table") return [];
  // A list's items are kept as the list grows: each keeps its own labels.
  if (node.type === "list") return node.children.flatMap(definedBy);
  let labels = definedCache.get(node);
  if (!labels) {
    const found: Label[] = [];
    const visit = (n: Nodes) => {
      if (n.type === "definition" || n.type === "footnoteDefinition") {
        found.push({ kind: n.type, label: n.label ?? n.identifier, identifier: n.identifier.toUpperCase() });
      }
      if ("children" in n) (n.children as Nodes[]).forEach(visit);
    };
    visit(node);
    labels = found;
    definedCache.set(node, labels);
  }
  return labels;
}

function labelsOf(nodes: readonly RootContent[]): Label[] {
  return nodes.flatMap(definedBy);
}

/** The set of defined labels as one text: equal sets give equal keys. */
function labelsKey(labels: readonly Label[]): string {
  return [...new Set(labels.map((l) => `${l.kind === "definition" ? "l" : "f"}:${l.identifier}`))].sort().join("\n");
}

/** Text that defines `labels` and leaves the parser as at the start of a text (see the header). */
function labelPreamble(labels: readonly Label[]): string {
  if (labels.length === 0) return "";
  const seen = new Set<string>();
  const lines: string[] = [];
  for (const l of labels) {
    const key = `${l.kind}:${l.identifier}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const label = l.label.replace(/\s+/g, " ");
    lines.push(l.kind === "definition" ? `[${label}]: x` : `[^${label}]: x`);
  }
  return `${lines.join("\n\n")}\n\n***\n\n`;
}

/** Moves every position in `node` by `offset` characters and `lines` lines. */
function shift(node: Nodes, offset: number, lines: number): void {
  const p = node.position;
  if (p) {
    p.start = { ...p.start, offset: (p.start.offset ?? 0) + offset, line: p.start.line + lines };
    p.end = { ...p.end, offset: (p.end.offset ?? 0) + offset, line: p.end.line + lines };
  }
  if ("children" in node) for (const child of node.children as Nodes[]) shift(child, offset, lines);
}

function countLines(text: string, end: number): number {
  let lines = 0;
  for (let at = text.indexOf("\n"); at !== -1 && at < end; at = text.indexOf("\n", at + 1)) lines++;
  return lines;
}

/** The nodes of `body` from `from` on (a line start), parsed with `labels` defined. */
function parseFrom(body: string, from: number, labels: readonly Label[]): RootContent[] {
  const preamble = labelPreamble(labels);
  const root: Root = parser.parse(preamble + body.slice(from));
  const nodes = root.children.filter((n) => start(n) >= preamble.length);
  const lines = countLines(body, from) - countLines(preamble, preamble.length);
  for (const n of nodes) shift(n, from - preamble.length, lines);
  return nodes;
}

/** The start of a line of indented code (four columns of indentation). */
const INDENTED_CODE = /^(?: {0,3}\t| {4})/;

function indentedCode(body: string, node: RootContent): boolean {
  const from = lineStart(body, start(node));
  return node.type === "code" && INDENTED_CODE.test(body.slice(from, from + 8));
}

/** The index of the first node that may still change (see the header), and its line's start. */
function restartPoint(body: string, nodes: readonly RootContent[]): { index: number; from: number } {
  for (let k = nodes.length - 1; k > 0; k--) {
    const from = lineStart(body, start(nodes[k]));
    if (from === 0 || body.indexOf("\n", from) === -1 || indentedCode(body, nodes[k]) || indentedCode(body, nodes[k - 1])) continue;
    const before = body.slice(lineStart(body, from - 1), from - 1);
    if (/^[ \t\r]*$/.test(before)) return { index: k, from };
  }
  return { index: 0, from: 0 };
}

/**
 * The nodes of `body` from `from` on, where the node at `from` is `table`, the last node, with
 * rows on two lines or more after its delimiter row: its rows but the last are kept and the text
 * is parsed again from the last row's line, after the table's header and delimiter lines (see
 * the header). Null where the parse does not start with a table of the same columns.
 */
function continueTable(body: string, table: Table, labels: readonly Label[]): RootContent[] | null {
  const rows = table.children;
  if (rows.length < 3) return null;
  const head = lineStart(body, start(table));
  const delimiterEnd = lineStart(body, start(rows[1]));
  const last = lineStart(body, start(rows[rows.length - 1]));
  const preamble = labelPreamble(labels);
  const lead = preamble + body.slice(head, delimiterEnd);
  const root: Root = parser.parse(lead + body.slice(last));
  const nodes = root.children.filter((n) => start(n) >= preamble.length);
  const first = nodes[0];
  if (first?.type !== "table" || start(first) !== preamble.length + start(table) - head || JSON.stringify(first.align) !== JSON.stringify(table.align)) return null;
  const tail = first.children.slice(1);
  const rest = nodes.slice(1);
  const lines = countLines(body, last) - countLines(lead, lead.length);
  for (const n of [...tail, ...rest]) shift(n, last - lead.length, lines);
  const children = [...rows.slice(0, -1), ...tail];
  const end = children[children.length - 1].position?.end ?? table.position?.end;
  const grown: Table = { ...table, children, position: table.position && end ? { start: table.position.start, end } : table.position };
  return [grown, ...rest];
}

/**
 * The nodes of `body` from the start of `list`, the last node, with three items or more: its
 * items but the last two are kept and the text is parsed again from the line of the item before
 * the last (see the header). The list is loose where a blank line stands between two of its items (or the parse
 * of its last items says so), and keeps its first item's number. Null where the parse does not
 * start with a list of the same kind at the last item's place.
 */
function continueList(body: string, list: List, labels: readonly Label[]): RootContent[] | null {
  const items = list.children;
  if (items.length < 3) return null;
  // Parsed again from the item before the last: where an item ends (its position) can depend
  // on the first line of the item after it (an open fence's end is put past the next marker).
  const kept = items.length - 2;
  const from = lineStart(body, start(items[kept]));
  const nodes = parseFrom(body, from, labels);
  const first = nodes[0];
  if (first?.type !== "list" || first.ordered !== list.ordered || start(first) !== start(items[kept])) return null;
  let spread = first.spread ?? false;
  for (let i = 0; i < kept && !spread; i++) {
    const between = body.slice(items[i].position?.end.offset ?? 0, start(items[i + 1]));
    spread = between.indexOf("\n") !== between.lastIndexOf("\n");
  }
  const children = [...items.slice(0, kept), ...first.children];
  const end = children[children.length - 1].position?.end;
  const grown: List = { ...list, spread, children, position: list.position && end ? { start: list.position.start, end } : list.position };
  return [grown, ...nodes.slice(1)];
}

function wholeTree(text: string, body: string): TextTree {
  const nodes = parseFrom(body, 0, []);
  return { text, body, nodes, labels: labelsKey(labelsOf(nodes)), whole: true };
}

/**
 * The tree of `text`. Given the tree of an earlier text that `text` continues, the nodes before
 * the restart point are kept; otherwise (or with `whole`) the whole text is parsed.
 */
export function treeOf(text: string, previous?: TextTree, whole = false): TextTree {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  if (whole || !previous || !body.startsWith(previous.body) || previous.text.length > text.length) return wholeTree(text, body);
  if (previous.text === text) return previous;
  const { index, from } = restartPoint(previous.body, previous.nodes);
  const kept = previous.nodes.slice(0, index);
  const keptLabels = labelsOf(kept);
  const lastNode = previous.nodes[index];
  const last = index === previous.nodes.length - 1;
  const grown =
    last && lastNode.type === "table" ? continueTable(body, lastNode, keptLabels) : last && lastNode.type === "list" ? continueList(body, lastNode, [...keptLabels, ...lastNode.children.slice(0, -2).flatMap(definedBy)]) : null;
  const nodes = [...kept, ...(grown ?? parseFrom(body, from, keptLabels))];
  const labels = labelsKey(labelsOf(nodes));
  if (labels !== previous.labels) return wholeTree(text, body);
  return { text, body, nodes, labels, whole: false };
}

/**
 * One message's text followed across renders. `treeOf` answers null for the text it first sees
 * (a message drawn once is rendered whole, as one text) and, from the first change on, the
 * text's tree, continuing the previous tree when the text was appended to. Asked with
 * `finished`, it parses the text whole once (the tree the text has rendered once).
 */
export class TreeTracker {
  private text: string | null = null;
  private tree: TextTree | null = null;

  treeOf(text: string, finished = false): TextTree | null {
    if (this.text === null) {
      this.text = text;
      return null;
    }
    if (text !== this.text || (finished && this.tree !== null && !this.tree.whole)) {
      this.tree = treeOf(text, this.tree ?? undefined, finished);
      this.text = text;
    }
    return this.tree;
  }
}
