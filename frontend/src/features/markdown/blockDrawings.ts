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

import { Fragment, type ReactNode } from "react";
import { jsx, jsxs } from "react/jsx-runtime";
import type { Components, UrlTransform } from "react-markdown";
import { toHast, type Handler, type State } from "mdast-util-to-hast";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { urlAttributes } from "html-url-attributes";
import { visit } from "unist-util-visit";
import type { Root as HastRoot, RootContent as HastContent } from "hast";
import type { Definition, FootnoteDefinition, Nodes, Root, RootContent } from "mdast";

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

/** One top-level node drawn as part of its text, after nodes that left the footnote state `before`. */
export function drawNode(node: RootContent, definitions: readonly RootContent[], before: FootnoteState, settings: RenderSettings): DrawnNode {
  let children: HastContent[] = [];
  let after = before;
  convertWith(definitions, settings, (state) => {
    seed(state, before);
    children = state.all({ type: "root", children: [node] }) as HastContent[];
    after = { order: [...state.footnoteOrder], counts: new Map(state.footnoteCounts) };
    // The section is drawn by `drawFootnotes`, once, after the last node.
    state.footnoteOrder.length = 0;
  });
  if (children.length === 0) return { element: null, after };
  return { element: finish({ type: "root", children }, settings), after };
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
    const definitions = nodes.flatMap((n) => shapeOf(n).definitions);
    const links = new Map<string, Definition>();
    for (const d of definitions) {
      const id = d.identifier.toUpperCase();
      if (d.type === "definition" && !links.has(id)) links.set(id, d);
    }
    const next = new Map<string, DrawnNode>();
    const units: DrawnUnit[] = [];
    let footnotes = NO_FOOTNOTES;
    for (const node of nodes) {
      if (node.type === "definition" || node.type === "footnoteDefinition") continue;
      const shape = shapeOf(node);
      const key = `${shape.tree}\u0000${shape.links.map((id) => describe(links.get(id))).join("\u0002")}\u0000${shape.footnotes ? footnoteKey(footnotes) : ""}`;
      const drawn = next.get(key) ?? this.drawn.get(key) ?? drawNode(node, definitions, footnotes, settings);
      next.set(key, drawn);
      if (shape.footnotes) footnotes = drawn.after;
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
