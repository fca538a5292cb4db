// A text's tree drawn one top-level node at a time, each exactly as the renderer (react-markdown)
// draws it as part of the whole text: the same conversion to HTML's tree (mdast-util-to-hast,
// with the options react-markdown gives it), then react-markdown's own finishing steps (raw HTML
// as text, every address through the address rule, the elements through the components).
//
// The whole text's conversion draws its top-level nodes in order, a line break between each two
// that draw something, then a line break and the footnote section. Only the footnote references
// carry state from one node to the next (the order in which footnotes are first referred to,
// which numbers them, and how often each was referred to, which numbers the back links); each
// node is converted here with the state the nodes before it left, and gives the state after it.
// The footnote section is its own unit, drawn from the state after the last node. A node's
// conversion sees every definition of the text, in the text's order, so references resolve as
// in the whole text (the first definition of a label wins).
//
// A table or a list is drawn a row or an item at a time, each row or item memoised as a node
// is, inside the elements the conversion wraps them in (`table` with `thead` and `tbody`; `ul`
// or `ol` with its start number and task-list class, and a line break before each item and after
// the last), so a long table or list that grows draws again only its last rows or items. A row
// is drawn with its table's alignment, as the header or a body row; an item with whether its
// list is loose.

import { Fragment, type ReactNode } from "react";
import { jsx, jsxs } from "react/jsx-runtime";
import type { Components, UrlTransform } from "react-markdown";
import { toHast, type Handler, type State } from "mdast-util-to-hast";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { urlAttributes } from "html-url-attributes";
import { visit } from "unist-util-visit";
import type { Root as HastRoot, RootContent as HastContent } from "hast";
import type { Definition, FootnoteDefinition, Nodes, Root, RootContent, List, ListItem, Table, TableRow } from "mdast";

/** The footnote references converted so far: first-referred order and counts, by identifier. */
export interface FootnoteState {
  order: readonly string[];
  counts: ReadonlyMap<string, number>;
}

export const NO_FOOTNOTES: FootnoteState = { order: [], counts: new Map() };

export function footnoteKey(state: FootnoteState): string {
  return state.order.map((id) => `${id}=${state.counts.get(id) ?? 0}`).join("\n");
}

export interface RenderSettings {
  /** The prefix of element ids (remark-rehype's `clobberPrefix`). */
  clobberPrefix: string;
  components: Components;
  urlTransform: UrlTransform;
}

/**
 * What a top-level node's drawing depends on besides the footnote state and the settings: its
 * tree (without positions, which draw nothing), the labels it refers to, whether it refers to
 * a footnote, and the definitions inside it.
 */
interface NodeShape {
  tree: string;
  links: string[];
  footnotes: boolean;
  definitions: (Definition | FootnoteDefinition)[];
}

const shapes = new WeakMap<RootContent, NodeShape>();

function shapeOf(node: RootContent): NodeShape {
  let shape = shapes.get(node);
  if (!shape) {
    const links = new Set<string>();
    const definitions: (Definition | FootnoteDefinition)[] = [];
    let footnotes = false;
    const walk = (n: Nodes) => {
      if (n.type === "definition" || n.type === "footnoteDefinition") definitions.push(n);
      else if (n.type === "linkReference" || n.type === "imageReference") links.add(n.identifier.toUpperCase());
      else if (n.type === "footnoteReference") footnotes = true;
      if ("children" in n) (n.children as Nodes[]).forEach(walk);
    };
    walk(node);
    const tree = JSON.stringify(node, (key, value: unknown) => (key === "position" ? undefined : value));
    shape = { tree, links: [...links], footnotes, definitions };
    shapes.set(node, shape);
  }
  return shape;
}

/** Converts a root holding `definitions` (for the conversion's lookups) with `convert` as the root's handler. */
function convertWith(definitions: readonly RootContent[], settings: RenderSettings, convert: (state: State) => void): HastRoot {
  const root: Root = { type: "root", children: [...definitions] };
  const handler = (state: State) => {
    convert(state);
    return { type: "root", children: [] } as HastRoot;
  };
  return toHast(root, {
    allowDangerousHtml: true,
    clobberPrefix: settings.clobberPrefix,
    // The handler type is written for nodes that become elements; a root's handler answers a root.
    handlers: { root: handler as unknown as Handler },
  }) as HastRoot;
}

function seed(state: State, before: FootnoteState): void {
  state.footnoteOrder.push(...before.order);
  for (const [id, count] of before.counts) state.footnoteCounts.set(id, count);
}

/** react-markdown's finishing steps (its `post`), for the options the view uses. */
function finish(tree: HastRoot, settings: RenderSettings): ReactNode {
  visit(tree, (node, index, parent) => {
    if (node.type === "raw" && parent && typeof index === "number") {
      parent.children[index] = { type: "text", value: node.value };
      return index;
    }
    if (node.type === "element") {
      for (const key in urlAttributes) {
        if (Object.hasOwn(urlAttributes, key) && Object.hasOwn(node.properties, key)) {
          const test = urlAttributes[key];
          if (test === null || test.includes(node.tagName)) {
            node.properties[key] = settings.urlTransform(String(node.properties[key] || ""), key, node);
          }
        }
      }
    }
    return undefined;
  });
  // The renderer's components are typed for its own elements; the runtime takes them as they are.
  const components = settings.components as NonNullable<Parameters<typeof toJsxRuntime>[1]>["components"];
  return toJsxRuntime(tree, { Fragment, components, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true, passNode: true });
}

export interface DrawnNode {
  /** What the node draws; null when it draws nothing (a definition). */
  element: ReactNode | null;
  after: FootnoteState;
}

/**
 * What `convert` gives, converted after nodes that left the footnote state `before`, with the
 * state it leaves; the footnote section is left out (`drawFootnotes` draws it, once, after the
 * last node).
 */
function convertPart(definitions: readonly RootContent[], before: FootnoteState, settings: RenderSettings, convert: (state: State) => HastContent[]): { children: HastContent[]; after: FootnoteState } {
  let children: HastContent[] = [];
  let after = before;
  convertWith(definitions, settings, (state) => {
    seed(state, before);
    children = convert(state);
    after = { order: [...state.footnoteOrder], counts: new Map(state.footnoteCounts) };
    state.footnoteOrder.length = 0;
  });
  return { children, after };
}

/** One top-level node drawn as part of its text, after nodes that left the footnote state `before`. */
export function drawNode(node: RootContent, definitions: readonly RootContent[], before: FootnoteState, settings: RenderSettings): DrawnNode {
  const { children, after } = convertPart(definitions, before, settings, (state) => state.all({ type: "root", children: [node] }) as HastContent[]);
  if (children.length === 0) return { element: null, after };
  return { element: finish({ type: "root", children }, settings), after };
}

/** A table's row or a list's item drawn as `parent` holds it (see `drawRow` and `drawItem`). */
function drawChild(child: TableRow | ListItem, parent: Table | List, definitions: readonly RootContent[], before: FootnoteState, settings: RenderSettings): DrawnNode {
  const { children, after } = convertPart(definitions, before, settings, (state) => {
    const drawn = state.one(child, parent);
    return (Array.isArray(drawn) ? drawn : drawn ? [drawn] : []) as HastContent[];
  });
  return { element: finish({ type: "root", children }, settings), after };
}

/**
 * One row of a table drawn as part of it: the renderer draws the first row's cells as `th`, the
 * others' as `td`, each as many cells as the table has columns, aligned as its column.
 */
export function drawRow(row: TableRow, header: boolean, table: Table, definitions: readonly RootContent[], before: FootnoteState, settings: RenderSettings): DrawnNode {
  // The row's place among its parent's children is what makes it the header or a body row.
  const parent: Table = { type: "table", align: table.align, children: header ? [row] : [table.children[0], row] };
  return drawChild(row, parent, definitions, before, settings);
}

/**
 * One item of a list drawn as part of it: how the renderer draws an item's paragraphs depends
 * on whether the list is loose (`loose`: the list is spread, or one of its items is).
 */
export function drawItem(item: ListItem, loose: boolean, definitions: readonly RootContent[], before: FootnoteState, settings: RenderSettings): DrawnNode {
  return drawChild(item, { type: "list", spread: loose, children: [item] }, definitions, before, settings);
}

/** The footnote section of a text whose nodes left the footnote state `state`; null when there is none. */
export function drawFootnotes(definitions: readonly RootContent[], state: FootnoteState, settings: RenderSettings): ReactNode | null {
  if (state.order.length === 0) return null;
  const tree = convertWith(definitions, settings, (s) => seed(s, state));
  // The conversion appends a line break and the section to the (empty) root.
  const section = tree.children.filter((c) => c.type === "element");
  if (section.length === 0) return null;
  return finish({ type: "root", children: section }, settings);
}

/** A row's drawing given a key of its own, so a table's rows can stand in one list. */
function keyedRow(drawn: DrawnNode, key: string): DrawnNode {
  return { ...drawn, element: jsx(Fragment, { children: drawn.element }, key) };
}

/** An item's drawing after its line break, given a key of its own, so a list's items can stand in one list. */
function keyedItem(drawn: DrawnNode, key: string): DrawnNode {
  return { ...drawn, element: jsxs(Fragment, { children: ["\n", drawn.element] }, key) };
}

const describe = (d: Definition | undefined) => (d ? `${d.url}\u0001${d.title ?? ""}` : "");

/** What a view draws for a text: its top-level nodes' drawings and the footnote section, keyed for React. */
export interface DrawnUnit {
  key: number | string;
  element: ReactNode;
}

/**
 * The drawings of one message's nodes across its growth. A node is drawn again only when what
 * its drawing depends on changed (`NodeShape`, the definitions of the labels it refers to, the
 * footnote state before it where it refers to a footnote); a node drawn before gives the same
 * element, which React leaves as it is. Only the drawings the last text used are kept.
 */
export class BlockDrawings {
  private settings: RenderSettings | null = null;
  private drawn = new Map<string, DrawnNode>();

  draw(nodes: readonly RootContent[], settings: RenderSettings): DrawnUnit[] {
    if (settings !== this.settings) {
      this.drawn = new Map();
      this.settings = settings;
    }
    // A table's cells hold inline content only: no definitions, and its rows have shapes of their own.
    const definitions = nodes.flatMap((n) => (n.type === "table" ? [] : n.type === "list" ? n.children.flatMap((item) => shapeOf(item).definitions) : shapeOf(n).definitions));
    const links = new Map<string, Definition>();
    for (const d of definitions) {
      const id = d.identifier.toUpperCase();
      if (d.type === "definition" && !links.has(id)) links.set(id, d);
    }
    const next = new Map<string, DrawnNode>();
    const units: DrawnUnit[] = [];
    let footnotes = NO_FOOTNOTES;
    const keyOf = (shape: NodeShape, before: FootnoteState) =>
      `${shape.tree}\u0000${shape.links.map((id) => describe(links.get(id))).join("\u0002")}\u0000${shape.footnotes ? footnoteKey(before) : ""}`;
    // A drawing under `key` drawn before (in this text or the last) is taken as it is; the
    // footnote state moves on past a unit that refers to a footnote.
    const reuse = (key: string, shape: NodeShape, draw: () => DrawnNode): DrawnNode => {
      const drawn = next.get(key) ?? this.drawn.get(key) ?? draw();
      next.set(key, drawn);
      if (shape.footnotes) footnotes = drawn.after;
      return drawn;
    };
    for (const node of nodes) {
      if (node.type === "definition" || node.type === "footnoteDefinition") continue;
      if (node.type === "table") {
        // A table is drawn a row at a time, so a growing table draws again only its last rows.
        const rows: ReactNode[] = [];
        const align = JSON.stringify(node.align);
        node.children.forEach((row, i) => {
          const shape = shapeOf(row);
          const key = `\u0004${align}\u0000${i === 0 ? "h" : "b"}\u0000${row.position?.start.offset ?? i}\u0000${keyOf(shape, footnotes)}`;
          rows.push(reuse(key, shape, () => keyedRow(drawRow(row, i === 0, node, definitions, footnotes, settings), key)).element);
        });
        const [head, ...body] = rows;
        const element = jsxs("table", { children: [jsx("thead", { children: head }, "thead"), ...(body.length > 0 ? [jsx("tbody", { children: body }, "tbody")] : [])] });
        units.push({ key: node.position?.start.offset ?? units.length, element });
        continue;
      }
      if (node.type === "list") {
        // A list is drawn an item at a time, so a growing list draws again only its last items.
        // Between its items, and around them, the renderer puts a line break.
        const loose = Boolean(node.spread) || node.children.some((item) => Boolean(item.spread));
        const items: ReactNode[] = [];
        for (const item of node.children) {
          const shape = shapeOf(item);
          const key = `\u0005${loose ? "l" : "t"}\u0000${item.position?.start.offset ?? items.length}\u0000${keyOf(shape, footnotes)}`;
          items.push(reuse(key, shape, () => keyedItem(drawItem(item, loose, definitions, footnotes, settings), key)).element);
        }
        const props: Record<string, unknown> = { children: [...items, "\n"] };
        if (node.children.some((item) => typeof item.checked === "boolean")) props.className = "contains-task-list";
        if (typeof node.start === "number" && node.start !== 1) props.start = node.start;
        units.push({ key: node.position?.start.offset ?? units.length, element: jsxs(node.ordered ? "ol" : "ul", props) });
        continue;
      }
      const shape = shapeOf(node);
      const key = keyOf(shape, footnotes);
      const drawn = reuse(key, shape, () => drawNode(node, definitions, footnotes, settings));
      if (drawn.element !== null) units.push({ key: node.position?.start.offset ?? units.length, element: drawn.element });
    }
    if (footnotes.order.length > 0) {
      const key = `\u0003${footnoteKey(footnotes)}\u0000${definitions.map((d) => (d.type === "definition" ? `${d.identifier}\u0001${describe(d)}` : shapeOf(d).tree)).join("\u0002")}`;
      const drawn = next.get(key) ?? this.drawn.get(key) ?? { element: drawFootnotes(definitions, footnotes, settings), after: footnotes };
      next.set(key, drawn);
      if (drawn.element !== null) units.push({ key: "footnotes", element: drawn.element });
    }
    this.drawn = next;
    return units;
  }
}
