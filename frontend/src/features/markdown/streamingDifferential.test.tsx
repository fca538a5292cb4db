// The streamed drawing of a reply against the plain one, over many generated documents: each
// document is fed to the real component in seeded random pieces, and at every piece boundary
// (and after the last piece) its DOM must equal that prefix rendered once, whole. The documents
// mix the constructs where block boundaries are subtle. A failing document is shrunk to its
// smallest failing text, which the failure prints.
//
// The fixed seed list runs in CI; MD_DIFF_DOCS=4000 (say) runs that many documents instead, and
// MD_DIFF_SEED a first seed other than 1.

import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { cleanup, render, waitFor } from "@testing-library/react";
import { quietConsole } from "../../testing/quietConsole";
import { MarkdownContent } from "./MarkdownContent";

quietConsole();
afterEach(cleanup);

const copy = () => {};

function view(content: string, streaming?: boolean) {
  return <MarkdownContent content={content} messageId="m1" codeId="m1" copiedCode={null} copyToClipboard={copy} streaming={streaming} />;
}

/**
 * A DOM as text, with only what draws nothing normalised away: attributes in name order and an
 * empty `style` left out.
 */
function shape(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return (node.textContent ?? "").replace(/&/g, "&amp;").replace(/</g, "&lt;");
  if (node.nodeType !== Node.ELEMENT_NODE) return "";
  const element = node as Element;
  const attributes = [...element.attributes]
    .filter((a) => !(a.name === "style" && a.value.trim() === ""))
    .map((a) => `${a.name}=${JSON.stringify(a.value)}`)
    .sort();
  const tag = element.tagName.toLowerCase();
  return `<${[tag, ...attributes].join(" ")}>${[...element.childNodes].map(shape).join("")}</${tag}>`;
}

const html = (container: HTMLElement) => [...container.childNodes].map(shape).join("");

/** The text rendered once, as a view that first shows it draws it. */
function wholeHtml(content: string): string {
  const { container, unmount } = render(view(content));
  const out = html(container);
  unmount();
  return out;
}

/** A seeded generator of numbers in [0, 1) (mulberry32). */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

type Rng = () => number;
const pick = <T,>(rng: Rng, items: readonly T[]): T => items[Math.floor(rng() * items.length)];
const int = (rng: Rng, lo: number, hi: number) => lo + Math.floor(rng() * (hi - lo + 1));

const WORDS = ["alpha", "beta", "x", "code", "arr[0]", "*em*", "**strong**", "`tick`", "~~gone~~", "&amp;", "&copy;", "a_b", "1.", "2)", "#", "-", "|", "<b>", "https://e.example/p", "<https://a.example>", "x@y.example", "[ref]", "[Ref][]", "[^1]", "[^n]", "[undef]", "![img][ref]", "[t]"];
const LABELS = ["ref", "REF", "t", "Other", "dup"];
const NOTES = ["1", "n", "two"];

function words(rng: Rng, n = int(rng, 1, 5)): string {
  return Array.from({ length: n }, () => pick(rng, WORDS)).join(" ");
}

const indent = (rng: Rng) => pick(rng, ["", "", "", " ", "  ", "   ", "\t"]);

function paragraph(rng: Rng): string {
  const lines = Array.from({ length: int(rng, 1, 3) }, () => indent(rng) + words(rng));
  const end = pick(rng, ["", "", "  ", "\\"]);
  return lines.join(pick(rng, ["\n", "\n", `${end}\n`])) + "\n";
}

function listItems(rng: Rng, depth: number): string {
  const ordered = rng() < 0.4;
  const bullet = pick(rng, ["-", "*", "+"]);
  const delimiter = pick(rng, [".", ")"]);
  let number = pick(rng, [1, 1, 0, 3, 9, 10]);
  const loose = rng() < 0.35;
  const pad = "  ".repeat(depth);
  const out: string[] = [];
  for (let i = int(rng, 1, 4); i > 0; i--) {
    const marker = ordered ? `${number++}${delimiter}` : bullet;
    const width = marker.length + 1;
    const cont = pad + " ".repeat(width);
    const lead = pad + (depth === 0 ? indent(rng).replace("\t", "") : "");
    const roll = rng();
    let item: string;
    if (roll < 0.08) item = `${lead}${marker}\n`;
    else if (roll < 0.2 && depth < 2) item = `${lead}${marker} ${words(rng)}\n${listItems(rng, depth + 1)}`;
    else if (roll < 0.3) item = `${lead}${marker} ${words(rng)}\n${pick(rng, ["", cont])}${words(rng)}\n`;
    else if (roll < 0.4) item = `${lead}${marker} ${words(rng)}\n\n${cont}${pick(rng, ["```sh\n" + cont + "make\n" + cont + "```", "more text", "    indented in item"])}\n`;
    else if (roll < 0.46) item = `${lead}${marker} [x${i}]: https://l.example/${i}\n${cont}See [x${i}].\n`;
    else if (roll < 0.5) item = `${lead}${marker} ${pick(rng, ["[ ] todo", "[x] done"])}\n`;
    else if (roll < 0.54) item = `${lead}${marker} note[^${pick(rng, NOTES)}]\n`;
    else item = `${lead}${marker} ${words(rng)}\n`;
    out.push(item);
    if (loose) out.push("\n");
  }
  return out.join("");
}

function fence(rng: Rng): string {
  const mark = pick(rng, ["```", "~~~", "````"]);
  const info = pick(rng, ["", "js", "yaml", "py title", "bash"]);
  const pad = pick(rng, ["", "", " ", "  ", "   "]);
  const body = Array.from({ length: int(rng, 0, 4) }, () => pad + pick(rng, ["", "  "]) + pick(rng, ["let a = [1];", "server:", "  port: 8080", "# not a heading", "---", "", "arr[0] = 1"]));
  const closed = rng() < 0.85;
  return `${pad}${mark}${info}\n${body.map((l) => l + "\n").join("")}${closed ? `${pad}${mark}\n` : ""}`;
}

function table(rng: Rng, rows = int(rng, 0, 4)): string {
  const cols = int(rng, 1, 3);
  const pipes = rng() < 0.7;
  const row = (cells: string[]) => (pipes ? `| ${cells.join(" | ")} |` : cells.join(" | ")) + "\n";
  const head = row(Array.from({ length: cols }, (_, i) => `h${i}`));
  const delim = row(Array.from({ length: cols }, () => pick(rng, ["---", ":--", "--:", ":-:"])));
  const body = Array.from({ length: rows }, () => row(Array.from({ length: int(rng, 1, cols + 1) }, () => pick(rng, ["1", "`c`", "x[^1]", "[ref]", "*e*", "a \\| b"])))).join("");
  const before = rng() < 0.2 ? words(rng) + "\n" : "";
  return before + head + delim + body;
}

const BLOCKS: ((rng: Rng) => string)[] = [
  paragraph,
  paragraph,
  (rng) => `${indent(rng).replace("\t", "")}${"#".repeat(int(rng, 1, 6))}${pick(rng, [" ", " ", ""])}${words(rng)}${pick(rng, ["", " ##"])}\n`,
  (rng) => `${words(rng)}\n${pick(rng, ["===", "---", "-", "- - -", "***"])}\n`,
  (rng) => pick(rng, ["---", "***", "- - -", "___", " * * *"]) + "\n",
  (rng) => listItems(rng, 0),
  (rng) => listItems(rng, 0),
  (rng) => `> ${words(rng)}\n${pick(rng, ["", "> "])}${words(rng)}\n${rng() < 0.3 ? "> > nested\n" : ""}${rng() < 0.3 ? ">     code in quote\n" : ""}${rng() < 0.2 ? "> [q]: https://q.example/\n" : ""}`,
  fence,
  (rng) => `    ${pick(rng, ["code", "arr[0] = 1", "if (a) {"])}\n${rng() < 0.5 ? "\n    more code\n" : ""}`,
  (rng) => pick(rng, ["<div>\n<b>x</b>\n</div>\n", "<!-- note -->\n", "<pre>\n\nkept\n</pre>\n", "<details>\n<summary>s</summary>\n", "<span>inline</span> start\n", "<?php x ?>\n", " <div>indented</div>\n"]),
  (rng) => table(rng),
  (rng) => `[${pick(rng, LABELS)}]: ${pick(rng, ["https://d.example/a", "<https://d.example/b>", "/rel"])}${pick(rng, ["", ' "Title"', "\n  'Next line title'", "\n(paren)"])}\n`,
  (rng) => `[^${pick(rng, NOTES)}]: ${words(rng)}\n${rng() < 0.4 ? `    ${words(rng)}\n` : ""}${rng() < 0.2 ? `\n    continued para\n` : ""}`,
  (rng) => `${indent(rng)}${pick(rng, ["2. next", "1) one", "10. ten", "* star", "- dash", "+ plus"])}\n`,
];

/** A document of 3–12 blocks, with a long table or list now and then. */
function documentOf(seed: number): string {
  const rng = random(seed);
  const parts: string[] = [];
  const count = int(rng, 3, 12);
  for (let i = 0; i < count; i++) {
    const roll = rng();
    if (roll < 0.04) parts.push(table(rng, int(rng, 10, 20)));
    else if (roll < 0.08) parts.push(Array.from({ length: int(rng, 8, 25) }, () => listItems(rng, 0)).join(""));
    else parts.push(pick(rng, BLOCKS)(rng));
    parts.push(pick(rng, ["\n", "\n", "\n", "", "\n\n"]));
  }
  const text = parts.join("");
  return rng() < 0.05 ? "\uFEFF" + text : rng() < 0.3 ? text.replace(/\n$/, "") : text;
}

/** The ends of the pieces `text` is fed in: sizes 1 to `most`, chosen by a seeded generator. */
function pieceEnds(length: number, seed: number, most: number): number[] {
  const rng = random(seed);
  const ends: number[] = [];
  for (let end = 0; end < length; ) {
    end = Math.min(length, end + int(rng, 1, most));
    ends.push(end);
  }
  return ends;
}

interface Difference {
  prefix: string;
  streamed: string;
  whole: string;
  atEnd: boolean;
}

// A long document is some thousand renders: the test hands the worker's event loop a turn now
// and then, so that its messages to the runner are answered while it works.
let rendersSinceTurn = 0;
async function turnNowAndThen(): Promise<void> {
  if (++rendersSinceTurn < 25) return;
  rendersSinceTurn = 0;
  await new Promise((resolve) => setTimeout(resolve, 0));
}

/** The first piece boundary where the stream differs from the whole text (or the finished message does), or null. */
async function firstDifference(text: string, seed: number, most: number): Promise<Difference | null> {
  const stream = render(view("", true));
  try {
    for (const end of pieceEnds(text.length, seed, most)) {
      await turnNowAndThen();
      const prefix = text.slice(0, end);
      stream.rerender(view(prefix, true));
      const streamed = html(stream.container);
      const whole = wholeHtml(prefix);
      if (streamed !== whole) return { prefix, streamed, whole, atEnd: false };
    }
    stream.rerender(view(text, false));
    const streamed = html(stream.container);
    const whole = wholeHtml(text);
    return streamed === whole ? null : { prefix: text, streamed, whole, atEnd: true };
  } finally {
    stream.unmount();
  }
}

/** The smallest text (by delta debugging over its characters) that still fails the same way. */
async function shrink(text: string, fails: (t: string) => Promise<boolean>): Promise<string> {
  let current = text;
  let size = Math.max(1, current.length >> 1);
  let tries = 0;
  while (size >= 1 && tries < 300) {
    let removed = false;
    for (let at = 0; at < current.length && tries < 300; ) {
      const candidate = current.slice(0, at) + current.slice(at + size);
      tries++;
      if (candidate.length > 0 && (await fails(candidate))) {
        current = candidate;
        removed = true;
      } else {
        at += size;
      }
    }
    if (!removed) size >>= 1;
  }
  return current;
}

// The highlighter is a chunk loaded on first use; once it is there, blocks draw at once.
beforeAll(async () => {
  const { container, unmount } = render(view("```js\nwarm\n```\n"));
  await waitFor(() => expect(container.querySelector('code[class*="language-js"]')).not.toBeNull());
  unmount();
});

const DOCS = Number(process.env.MD_DIFF_DOCS ?? 6);
const FIRST_SEED = Number(process.env.MD_DIFF_SEED ?? 1);
const SEEDS = Array.from({ length: DOCS }, (_, i) => FIRST_SEED + i);

describe("a streamed reply against the text rendered once", () => {
  it.each(SEEDS)("generated document %i: every prefix, and the finished text, draws as the text rendered once", async (seed) => {
    const text = documentOf(seed);
    const failures: string[] = [];
    for (const most of [7, 40]) {
      const pieces = seed * 31 + most;
      if (!(await firstDifference(text, pieces, most))) continue;
      const small = await shrink(text, async (t) => (await firstDifference(t, pieces, most)) !== null);
      const d = (await firstDifference(small, pieces, most))!;
      const end = (await wholeDiffersAtEnd(text, pieces, most)) ? "; the finished text differs too" : "";
      failures.push(`pieces 1-${most}${end}; smallest text ${JSON.stringify(small)}\n  at ${JSON.stringify(d.prefix)}${d.atEnd ? " (finished)" : ""}\n  streamed ${d.streamed}\n  whole    ${d.whole}`);
    }
    expect(failures.join("\n\n")).toBe("");
    // A bound for a loaded machine: a long document is some thousand renders.
  }, 180_000);

  // The small texts where block boundaries once went wrong, each fed one character at a time.
  it.each([
    ["a fence indented in a numbered step", "Steps:\n\n1. Install:\n\n  ```bash\n  npm install\n  ```\n\n2. Configure:\n\n  ```yaml\n  server:\n    port: 8080\n  ```\n"],
    ["a list's second paragraph after an indented first line", "  - a\n\n      b continues"],
    ["an indented tilde fence and HTML block", "Intro\n\n  ~~~\n  x\n    y\n  ~~~\n\n  <div>\n  a\n  </div>\n"],
    ["indented code before a footnote definition", "Text[^1].\n\n    arr[0] = 1\n\nMore.\n\n[^1]: The note.\n"],
    ["indented code after a footnote definition", "[^1]: n\n\nIntro\n\n    indented code\n"],
    ["a thematic break that becomes strong text", "* a\n* **b**\n"],
    ["a heading mark that becomes text", "See the issue\n#123 for details.\n"],
    ["an HTML start that becomes text", "a\n<pa"],
    ["an ordered item after indented code", "    code\n2. next\n"],
    ["an open fence in a list item", "2. ```\n\n\n#"],
    ["a footnote reference in a dropped table cell", "| a |\n|---|\n| x | y[^1] |\n\nend\n\n[^1]: note\n"],
    ["a byte-order mark", "\uFEFF[a]: https://example.com/x\n\nSee [a].\n"],
    ["a tab before a marker", "\ta\n-"],
    ["a definition whose title comes on the next line", "[a]: /u\n\"title\"\n\nSee [a].\n"],
    ["a list continued by a number", "1. a\n\n2. b\n"],
    ["a table growing row by row, ended by a quote", "| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 |\n| 4 | 5 | 6 |\n> quote\n| 7 |\n"],
    ["a table ended by a fence and by indented rows", "  | a |\n  |---|\n| 1 |\n    | 2 |\n- | 3 |\n```\n| 4 |\n"],
    ["footnotes and references in a table's rows, defined after", "| a |\n|---|\n| x[^1] |\n| [r] y[^2] |\n| z[^1] [r] |\n\n[^1]: one\n[^2]: two\n\n[r]: /u\n"],
    ["a list growing item by item, tight then loose", "- a\n- b\n- c\n\n- d\n- e\n"],
    ["an ordered list from 3 with a task, an empty item and lazy lines", "3. a\n4. [x] b\n5.\n6. c\n   more\nlazy\n7) d\n"],
    ["a list whose next item changes marker or becomes a break", "- a\n- b\n* c\n- - -\n- d\n-\n  e\n"],
    ["a list followed by blank lines and text", "- a\n- b\n\n\nafter\n\n- c\n- d\n\n    code\n"],
    ["definitions and footnotes in a list's items", "- [x1]: https://l.example/1\n  See [x1].\n- note[^1]\n- [x1] again[^1]\n  - nested\n\n    para\n\n[^1]: n\n"],
    ["a table without outer pipes, then a blank line", "a | b\n--- | :-:\n1 | 2\n3 | 4\n\n5 | 6\n"],
  ])("%s", async (_what, text) => {
    expect(await firstDifference(text, 1, 1)).toBeNull();
  });
});

/** Whether the finished message differs from the text rendered once. */
async function wholeDiffersAtEnd(text: string, seed: number, most: number): Promise<boolean> {
  const stream = render(view("", true));
  try {
    for (const end of pieceEnds(text.length, seed, most)) {
      await turnNowAndThen();
      stream.rerender(view(text.slice(0, end), true));
    }
    stream.rerender(view(text, false));
    return html(stream.container) !== wholeHtml(text);
  } finally {
    stream.unmount();
  }
}
