// A reply drawn while it streams: fed in many growing prefixes through the real component, it
// draws at every step exactly what the same text draws rendered once, whatever the block kinds
// and wherever the chunks are cut; a finished block keeps its elements and its highlighting.

import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { cleanup, render, waitFor } from "@testing-library/react";
import { quietConsole } from "../../testing/quietConsole";
import { MarkdownContent } from "./MarkdownContent";
import { treeOf, type TextTree } from "./markdownTree";

// Every drawing of the highlighter, as "language:text".
const highlighted = vi.hoisted(() => [] as string[]);
vi.mock("./HighlightedCode", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./HighlightedCode")>();
  return {
    default: (props: { language: string; text: string }) => {
      highlighted.push(`${props.language}:${props.text}`);
      return actual.default(props);
    },
  };
});

quietConsole();
afterEach(cleanup);

const copy = () => {};

function view(content: string, copiedCode: string | null = null, streaming?: boolean) {
  return <MarkdownContent content={content} messageId="m1" codeId="m1" copiedCode={copiedCode} copyToClipboard={copy} streaming={streaming} />;
}

/** The text rendered once, as a view that first shows it draws it. */
function wholeHtml(content: string): string {
  const { container, unmount } = render(view(content));
  const html = container.innerHTML;
  unmount();
  return html;
}

/** Growing prefixes of `text`, cut at chunk sizes 1 to 7 chosen by a seeded generator. */
function prefixes(text: string, seed: number): string[] {
  const out: string[] = [];
  let state = seed;
  for (let end = 0; end < text.length; ) {
    state = (state * 1103515245 + 12345) % 2147483648;
    end = Math.min(text.length, end + 1 + (state % 7));
    out.push(text.slice(0, end));
  }
  return out;
}

// The highlighter is a chunk loaded on first use; once it is there, blocks draw at once.
beforeAll(async () => {
  const { container, unmount } = render(view("```js\nwarm\n```\n"));
  await waitFor(() => expect(container.querySelector('code[class*="language-js"]')).not.toBeNull());
  unmount();
});

const REPLIES: [string, string][] = [
  ["headings, ATX and setext", "# Title\n\nSome *text* here.\n\nSub title\n===\n\nAnother\none\n---\n\n## Closed ##\n\n###### six\n"],
  ["paragraphs with inline marks", "First **bold** and _em_ and `code` and ~~gone~~.\nSecond line\nthird.\n\nNext paragraph with https://example.com/lit and a\\\nhard break.\n"],
  ["tight, nested and ordered lists", "- a\n- b\n  - nested\n  - more\n    1. deep\n- c\n\n7. seven\n8. eight\n\n* star\n+ plus\n"],
  ["loose lists and a list ended by a paragraph", "1. one\n\n2. two\n\n   still two\n3. three\n\nafter the list\n\n- x\n\n\n- y\n"],
  ["ordered items after blank lines, and numbers that stay paragraphs", "1. a\n\n2. b\n\n10) c\n\n- d\n\n3\n\n4 five\n\n12\n"],
  ["task lists", "- [ ] todo\n- [x] done\n  - [ ] sub\n"],
  ["block quotes with lazy lines", "> quote line\nlazy continuation\n> > nested\n\n> another\n> - in a list\n\nout\n"],
  ["code in a block quote", "> ```js\n> let x = 1;\n> ```\n>\n>     four spaces\n"],
  ["fenced and indented code", "Here:\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n~~~\nplain tilde\n~~~\n\n    indented\n    code\n\n```py title\nprint(1)\n```\ntext after\n"],
  ["a fence inside a list item", "1. step\n\n   ```sh\n   make all\n   ```\n\n2. next\n   ```json\n   {\"a\": 1}\n   ```\n"],
  ["tables", "| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 | `4` |\n\nafter\n\nintro\n| h | i |\n| - | - |\n| r | s\n"],
  ["thematic breaks", "a\n\n***\n\nb\n\n- - -\n\n___\n"],
  ["HTML shown as text", "<div>\n<b>bold</b>\n</div>\n\ninline <i>x</i> here\n\n<!-- comment -->\n\n<pre>\n\nkept\n</pre>\n"],
  [
    "reference links and images with definitions after",
    "See [the docs][docs], [later] and ![pic][].\n\n[docs]: https://example.com/docs \"Docs\"\n\nMiddle [docs] and [Later][].\n\n[later]: https://example.com/later\n[pic]: https://example.com/p.png\n",
  ],
  ["definitions before, repeated, and a title on the next line", "[first]: https://a.example/\n\nUse [first] and [x].\n\n[x]: https://one.example/\n\n[x]: https://two.example/\n\n[t]: https://t.example/\n\"The title\"\n\nThen [t] and [x].\n"],
  ["a definition inside a block quote", "See [q].\n\n> [q]: https://q.example/\n> quoted\n"],
  ["footnotes", "A note[^1] and another[^two].\n\n[^1]: First note.\n[^two]: Second *note*\n    with more.\n\nMore text[^1] and [^none].\n"],
  [
    "footnotes referred to again, out of order, from a note and from a list",
    "First[^b], then[^a].\n\n- item[^b] and[^b]\n- [^c]\n\n# Head[^a]\n\n[^a]: Note a, see[^c].\n\n```js\nconst x = [^a];\n```\n\n[^b]: Note b\n\n[^c]: Note c.\n\nEnd[^a].\n",
  ],
  ["a footnote defined before it is referred to, with a link definition after", "[^n]: The note, [linked].\n\nText[^n] and [linked].\n\n[linked]: https://l.example/\n"],
  ["a fence left open", "Start\n\n```ts\nconst a = 1;\nconst b = 2;\n"],
  ["leading blank lines and a trailing hard space", "\n\n  text   \nmore  \n\n\n"],
  [
    "long lists: quotes, open fences and blank lines in items, a marker that changes",
    "- a\n  > q\n  >\n- b\n- c\n  ```\n\n  x\n- d\n- e\n\n\n3. f\n4. [x] g\n5.\n\n   h\n6. i\n- j\n* **k**\n* l\n  [d]: /x\n* [d]\n* m\n",
  ],
  ["long tables: short, long and empty rows, ended by a list item", "| a | b |\n|---|:-:|\n| 1 |\n|  |\n| 2 | 3 | 4 |\n| 5 | 6 |\n- x\n| 7 |\n\n| c |\n|---|\n| 8 |\n| 9 |\n"],
];

describe("a streamed reply", () => {
  it.each(REPLIES)("%s: every prefix draws what the text rendered once draws", (_what, text) => {
    const stream = render(view(""));
    for (const prefix of prefixes(text, text.length)) {
      stream.rerender(view(prefix));
      expect(stream.container.innerHTML, JSON.stringify(prefix)).toBe(wholeHtml(prefix));
    }
  });

  it.each(REPLIES)("%s: its tree kept as it grows is the tree of the whole text, positions included", (_what, text) => {
    let tree: TextTree | undefined;
    for (let end = 1; end <= text.length; end++) {
      tree = treeOf(text.slice(0, end), tree);
      expect(tree.nodes, JSON.stringify(text.slice(0, end))).toEqual(treeOf(text.slice(0, end)).nodes);
    }
  });

  it("keeps a finished block's elements and highlights a finished code block once", () => {
    const head = "Intro paragraph.\n\n```ts\nconst kept = 1;\n```\n\n";
    // A footnote whose note comes last: the blocks before it are not drawn anew when it arrives.
    const tail = "Later text, growing.\n\n- a list\n- of items\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nA claim[^1].\n\n[^1]: Its note.\n";
    const stream = render(view(""));
    for (const prefix of prefixes(head, 3)) stream.rerender(view(prefix));
    stream.rerender(view(head + "L"));
    const paragraph = stream.container.querySelector("p");
    const block = stream.container.querySelector('[data-code-block="ts"]');
    expect(paragraph?.textContent).toBe("Intro paragraph.");
    expect(block).not.toBeNull();
    const drawnBefore = highlighted.filter((h) => h === "ts:const kept = 1;").length;
    for (const prefix of prefixes(tail, 5)) stream.rerender(view(head + prefix));
    expect(stream.container.querySelector("p")).toBe(paragraph);
    expect(stream.container.querySelector('[data-code-block="ts"]')).toBe(block);
    expect(stream.container.querySelectorAll("td")).toHaveLength(2);
    expect(stream.container.querySelector("section[data-footnotes] li")?.textContent).toContain("Its note.");
    // The copy mark draws the buttons again, not the highlighted code.
    stream.rerender(view(head + tail, "m1"));
    expect(block!.textContent).toContain("Copied!");
    expect(highlighted.filter((h) => h === "ts:const kept = 1;").length).toBe(drawnBefore);
    expect(drawnBefore).toBe(1);
  });

  it("keeps a growing table's finished rows and a growing list's finished items", () => {
    const table = "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n";
    const list = "\n- one\n- two\n- three\n";
    const stream = render(view(""));
    for (const prefix of prefixes(table, 3)) stream.rerender(view(prefix));
    const row = stream.container.querySelector("tbody tr");
    for (const prefix of prefixes("| 5 | 6 |\n| 7 | 8 |\n", 3)) stream.rerender(view(table + prefix));
    expect(stream.container.querySelector("tbody tr")).toBe(row);
    const text = table + "| 5 | 6 |\n| 7 | 8 |\n" + list;
    for (const prefix of prefixes(list, 3)) stream.rerender(view(text.slice(0, text.length - list.length) + prefix));
    const item = stream.container.querySelector("li");
    for (const prefix of prefixes("- four\n- five\n", 3)) stream.rerender(view(text + prefix));
    expect(stream.container.querySelector("li")).toBe(item);
    expect(stream.container.querySelectorAll("li")).toHaveLength(5);
    expect(stream.container.innerHTML).toBe(wholeHtml(text + "- four\n- five\n"));
  });

  it("draws the finished message as its text rendered once, keeping the elements that are the same", () => {
    const text = "Intro paragraph.\n\n```ts\nconst done = 1;\n```\n\n* a\n* **b**\n\nSee [a] and[^1].\n\n[a]: https://example.com/a\n\n[^1]: The note.\n";
    const stream = render(view("", null, true));
    for (const prefix of prefixes(text, 9)) stream.rerender(view(prefix, null, true));
    const paragraph = stream.container.querySelector("p");
    const drawnBefore = highlighted.filter((h) => h === "ts:const done = 1;").length;
    stream.rerender(view(text, null, false));
    expect(highlighted.filter((h) => h === "ts:const done = 1;").length).toBe(drawnBefore);
    expect(stream.container.querySelector("p")).toBe(paragraph);
    expect(stream.container.innerHTML).toBe(wholeHtml(text));
  });

  it("draws again, while a definition grows at the end, only the blocks that refer to it", () => {
    const head = "Code:\n\n```js\narr[0] = 1;\n```\n\nSee [docs] and [other].\n\n[other]: https://o.example/\n\nAlso [other].\n\n";
    const stream = render(view("", null, true));
    for (const prefix of prefixes(head, 4)) stream.rerender(view(prefix, null, true));
    const [code, other] = [stream.container.querySelector('[data-code-block="js"]'), stream.container.querySelectorAll("p")[2]];
    expect(other.textContent).toBe("Also other.");
    const drawnBefore = highlighted.filter((h) => h === "js:arr[0] = 1;").length;
    const definition = "[docs]: https://example.com/a/long/address/that/grows\n";
    for (const prefix of prefixes(definition, 2)) stream.rerender(view(head + prefix, null, true));
    expect(stream.container.querySelector('[data-code-block="js"]')).toBe(code);
    expect(stream.container.querySelectorAll("p")[2]).toBe(other);
    expect(highlighted.filter((h) => h === "js:arr[0] = 1;").length).toBe(drawnBefore);
    expect(stream.container.querySelector('a[href="https://example.com/a/long/address/that/grows"]')?.textContent).toBe("docs");
    expect(stream.container.innerHTML).toBe(wholeHtml(head + definition));
  });
});
