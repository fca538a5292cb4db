// Rendering rules of assistant messages: Markdown without raw HTML or script links, code blocks
// with their language and copy buttons, and tool-call rows in each of their states.

import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { quietConsole } from "../../testing/quietConsole";
import { messageTool } from "../../testing/fixtures";
import { MarkdownContent } from "./MarkdownContent";
import { ToolCallList } from "./ToolCallList";
import { codeLanguage, codeText } from "./codeText";
import { sectionValue, toolCallStatus } from "./toolCallDisplay";

// The highlighter is a chunk of its own that code blocks load on first use. Loading it here
// first keeps its one-time cost (large on a loaded machine) out of the waits below, which
// are for drawing a block once the highlighter is there.
beforeAll(async () => {
  await import("./HighlightedCode");
});

quietConsole();
afterEach(cleanup);

function renderMarkdown(content: string, copy?: (text: string, id: string) => void, copiedCode: string | null = null) {
  return render(
    <article>
      <MarkdownContent content={content} codeId="m1" copiedCode={copiedCode} copyToClipboard={copy} />
    </article>,
  );
}

describe("Markdown", () => {
  it.each([
    ["a remote image with alternative text", "![the diagram](https://example.com/d.png)", "https://example.com/d.png", "the diagram"],
    ["a remote image without alternative text", "![](http://203.0.113.9/x.png)", "http://203.0.113.9/x.png", "http://203.0.113.9/x.png"],
  ])("draws %s as a link, never as an image the page would fetch", (_what, content, href, text) => {
    const { container } = renderMarkdown(content);
    expect(container.querySelector("img")).toBeNull();
    const link = container.querySelector('a[data-part="remote-image"]');
    expect(link?.getAttribute("href")).toBe(href);
    expect(link?.textContent).toBe(text);
  });

  it.each([
    ["![logo](//cdn.example.com/l.svg)", "logo"],
    ["![](//cdn.example.com/l.svg)", "//cdn.example.com/l.svg"],
  ])("draws the host-relative image %s as its text with the address as the tooltip", (content, text) => {
    const { container } = renderMarkdown(content);
    expect(container.querySelector("img, a")).toBeNull();
    const shown = container.querySelector('[data-part="image-text"]');
    expect(shown?.textContent).toBe(text);
    expect(shown?.getAttribute("title")).toBe("//cdn.example.com/l.svg");
  });

  it("shows an image whose address was emptied as its text alone, and one without text as nothing", () => {
    const { container } = renderMarkdown("![bad](javascript:alert(1)) and ![](javascript:alert(2))");
    const shown = [...container.querySelectorAll('[data-part="image-text"]')];
    expect(shown.map((s) => [s.textContent, s.getAttribute("title")])).toEqual([["bad", null]]);
    expect(container.querySelector("img, a")).toBeNull();
  });

  it("highlights a json fence as JSON with both copy buttons handing over the code", async () => {
    const copy = vi.fn();
    const { container } = renderMarkdown('Here:\n\n```json\n{"a": 1}\n```\n', copy);
    const block = container.querySelector('[data-code-block="json"]');
    expect(block).not.toBeNull();
    // The highlighter loads on demand; until it is there the block shows its text plainly.
    expect(block!.textContent).toContain('{"a": 1}');
    await waitFor(() => expect(block!.querySelector(".token")).not.toBeNull());
    // Prism splits the JSON into tokens coloured by kind: the key is not drawn like the braces.
    const tokens = [...block!.querySelectorAll<HTMLElement>(".token")];
    const colour = (text: string) => tokens.find((t) => t.textContent === text)?.style.color;
    expect(colour('"a"')).toBeTruthy();
    expect(colour('"a"')).not.toBe(colour("{"));
    expect(colour("1")).not.toBe(colour("{"));
    const buttons = screen.getAllByRole("button", { name: "Copy code" });
    expect(buttons).toHaveLength(2);
    fireEvent.click(buttons[1]);
    expect(copy).toHaveBeenCalledWith('{"a": 1}', "m1");
    expect(buttons[1].textContent).toBe(" Copy");
  });

  it("shows the copied mark on every block of the message", () => {
    const { container } = renderMarkdown("```js\na\n```\n\n```py\nb\n```\n\n```sh\nc\n```\n", () => {}, "m1");
    const below = [...container.querySelectorAll("button")].filter((b) => b.textContent !== "");
    expect(below.map((b) => b.textContent)).toEqual([" Copied!", " Copied!", " Copied!"]);
  });

  it("draws a fence without an info string as inline code in a pre, without copy buttons", () => {
    const { container } = renderMarkdown("```\nplain text\n```\n", () => {});
    expect(container.querySelector("[data-code-block]")).toBeNull();
    expect(container.querySelector("pre > code")?.textContent).toBe("plain text\n");
    expect(screen.queryByRole("button", { name: "Copy code" })).toBeNull();
  });

  it("leaves out the copy buttons where no copy function is given (the archive)", () => {
    const { container } = renderMarkdown("```ts\nconst a = 1;\n```\n");
    expect(container.querySelector('[data-code-block="ts"]')).not.toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("shows an unknown language unhighlighted in the dark box", async () => {
    const { container } = renderMarkdown("```notalanguage\nx = y\n```\n", () => {});
    const block = container.querySelector('[data-code-block="notalanguage"]');
    // Once the highlighter has drawn the block (its code element names the language) ...
    await waitFor(() => expect(block?.querySelector('code[class*="language-notalanguage"]')).not.toBeNull());
    expect(block?.textContent).toContain("x = y");
    expect(block?.querySelector(".token")).toBeNull();
  });

  it("shows HTML as text, never as elements", () => {
    const { container } = renderMarkdown("say <b>x</b> and <img src=x onerror=alert(1)>");
    expect(container.querySelector("b")).toBeNull();
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain("<b>x</b>");
  });

  // markdown, how the link is drawn, the address it keeps (a link's target, a text's tooltip).
  it.each<[string, "new tab" | "in the page" | "text" | "image text", string | null]>([
    ["[run](javascript:alert(1))", "text", null],
    ["[run](data:text/html,<script>alert(1)</script>)", "text", null],
    ["[run](vbscript:msgbox)", "text", null],
    ["[run](file:///etc/passwd)", "text", null],
    ["[run](https://example.test/a?b=1)", "new tab", "https://example.test/a?b=1"],
    ["a literal https://example.test/lit link", "new tab", "https://example.test/lit"],
    ["[run](mailto:a@example.test)", "new tab", "mailto:a@example.test"],
    ["[run](tel:+15550100)", "new tab", "tel:+15550100"],
    ["[run](#section)", "in the page", "#section"],
    // Relative and host-relative addresses resolve against the application's page.
    ["[run](../network/bridge.md)", "text", "../network/bridge.md"],
    ["[run](/reference/run.md)", "text", "/reference/run.md"],
    ["[run](install.md#linux)", "text", "install.md#linux"],
    ["[run](./guide/)", "text", "./guide/"],
    ["[run](docs/readme.md)", "text", "docs/readme.md"],
    ["[run](?q=1)", "text", "?q=1"],
    ["[run](//example.test/x)", "text", "//example.test/x"],
    ['[run](/reference/run.md "Run")', "text", "/reference/run.md"],
    // An image of a relative address names none of the application's files: its text, never a broken image.
    ["![run](../img/a.png)", "image text", "../img/a.png"],
    ["![run](assets/chart.png)", "image text", "assets/chart.png"],
    ['![run](/img/a.png "A")', "image text", "/img/a.png"],
    ["![run](#figure)", "image text", "#figure"],
    ["![run](//cdn.example.test/l.svg)", "image text", "//cdn.example.test/l.svg"],
    // An image inside a link (a linked badge) is the link's text: one link, to the outer address.
    ["[![run](https://img.example.test/a.png)](https://x.example.test/)", "new tab", "https://x.example.test/"],
    ["[![run](badge.svg)](https://x.example.test/)", "new tab", "https://x.example.test/"],
    ["[![run](https://img.example.test/a.png)](#section)", "in the page", "#section"],
    ["[run <https://y.example.test/>](https://x.example.test/)", "new tab", "https://x.example.test/"],
    // Outside a link the application can open, the image is its own link.
    ["[![run](https://img.example.test/a.png)](docs/readme.md)", "new tab", "https://img.example.test/a.png"],
  ])("link %s is drawn %s, keeping %j", (markdown, drawn, address) => {
    const { container } = renderMarkdown(markdown);
    const a = container.querySelector("a");
    if (drawn === "image text") {
      expect(container.querySelector("img, a")).toBeNull();
      const text = container.querySelector('[data-part="image-text"]');
      expect(text?.textContent).toBe("run");
      expect(text?.getAttribute("title")).toBe(address);
      return;
    }
    if (drawn === "text") {
      expect(a).toBeNull();
      const text = container.querySelector('[data-part="link-text"]');
      expect(text?.textContent).toBe("run");
      expect(text?.getAttribute("title")).toBe(address);
      return;
    }
    expect(container.querySelectorAll("a")).toHaveLength(1);
    expect(a!.getAttribute("href")).toBe(address);
    expect(a!.getAttribute("target")).toBe(drawn === "new tab" ? "_blank" : null);
    expect(a!.getAttribute("rel")).toBe(drawn === "new tab" ? "noopener noreferrer" : null);
  });

  it("draws a footnote reference inside a link as its number, which the note's back link still finds", () => {
    const { container } = renderMarkdown("[run[^1]](https://x.example.test/)\n\n[^1]: The note.\n");
    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => a.getAttribute("href"))).toEqual(["https://x.example.test/", "#user-content-fnref-1"]);
    expect(links[0].textContent).toBe("run1");
    expect(links[0].querySelector("#user-content-fnref-1")?.textContent).toBe("1");
  });

  it("a remote image's link opens as a new-tab link; a footnote stays in the page", () => {
    const { container } = renderMarkdown("![d](https://example.test/d.png) and a note[^1]\n\n[^1]: The note.\n");
    expect(container.querySelector('a[data-part="remote-image"]')?.getAttribute("target")).toBe("_blank");
    const ref = container.querySelector('a[href^="#"]');
    expect(ref).not.toBeNull();
    expect(ref!.getAttribute("target")).toBeNull();
  });

  it("gives each message's footnotes their own anchors, and every link of a note the attributes it needs", () => {
    const note = "A claim[^1].\n\n[^1]: The source.\n";
    const { container } = render(
      <>
        <article data-message="a">
          <MarkdownContent content={note} messageId="a1" />
        </article>
        <article data-message="b">
          <MarkdownContent content={note} messageId="b2" />
        </article>
      </>,
    );
    const ids = [...container.querySelectorAll("[id]")].map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const message of container.querySelectorAll("article")) {
      const ref = message.querySelector<HTMLAnchorElement>("a[data-footnote-ref]")!;
      const back = message.querySelector<HTMLAnchorElement>("a[data-footnote-backref]")!;
      // Each link leads to an element of its own message, and the note leads back to the reference.
      const target = (link: HTMLAnchorElement) => message.querySelector(`[id="${link.getAttribute("href")!.slice(1)}"]`);
      expect(target(ref)?.tagName).toBe("LI");
      expect(target(back)).toBe(ref);
      expect(message.querySelector(`[id="${ref.getAttribute("aria-describedby")}"]`)?.textContent).toBe("Footnotes");
      expect(back.className).toBe("data-footnote-backref");
      expect(back.getAttribute("aria-label")).toBe("Back to reference 1");
      expect(back.textContent).toBe("↩");
      expect(back.getAttribute("target")).toBeNull();
    }
  });

  it("renders tables, strikethrough and task lists", () => {
    const { container } = renderMarkdown("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n\n- [x] done\n");
    expect(container.querySelectorAll("td")).toHaveLength(2);
    expect(container.querySelector("del")?.textContent).toBe("gone");
    expect(container.querySelector('input[type="checkbox"]')).not.toBeNull();
  });
});

describe("code element reading", () => {
  it.each([
    ["language-json", "json"],
    ["language-c++", "c"],
    ["language-objective_c x", "objective_c"],
    ["hljs", null],
    [undefined, null],
  ])("class %j names the language %j", (cls, lang) => {
    expect(codeLanguage(cls)).toBe(lang);
  });

  it("drops one trailing line break only", () => {
    expect(codeText(["a\n", "b\n\n"])).toBe("a\nb\n");
  });
});

describe("tool calls", () => {
  it.each([
    [{ response_success: "ok", response_error: "bad" }, "success"],
    [{ response_success: "", response_error: null }, "success"],
    [{ response_success: null, response_error: "bad" }, "error"],
    [{ response_success: null, response_error: null }, "loading"],
  ])("%j has the status %s", (row, status) => {
    expect(toolCallStatus(row)).toBe(status);
  });

  it.each([
    ['{"q":"x","n":2}', '{\n  "q": "x",\n  "n": 2\n}', false],
    ['"raw args"', "raw args", true],
    ["not json at all", "not json at all", false],
    ["null", null, false],
    ["42", "42", false],
  ])("arguments %s show %j (note: %s)", (stored, display, note) => {
    expect(sectionValue(stored)).toEqual({ display, rawStringNote: note });
  });

  it("opens the details of a finished call with its arguments and result", () => {
    render(<ToolCallList messageTools={[messageTool("t1", "m1", { tool_id: "search", tool_args: '"q"', response_success: '{"hits":1}' })]} />);
    const header = screen.getByRole("button");
    expect(header.getAttribute("aria-controls")).toBe("tool-details-t1");
    expect(document.querySelector('[data-status="success"]')).not.toBeNull();
    fireEvent.click(header);
    expect(header.getAttribute("aria-expanded")).toBe("true");
    const details = document.getElementById("tool-details-t1")!;
    expect(details.textContent).toContain("Arguments:");
    expect(details.textContent).toContain(" Could not parse arguments as JSON. Displaying raw string.");
    expect(details.textContent).toContain("Result:");
    expect(details.textContent).toContain('"hits": 1');
    expect(details.textContent).not.toContain("Error:");
  });

  it("shows a running call spinning, without result or error sections, and keeps it open when the result lands", () => {
    const row = messageTool("t2", "m1", { tool_args: "{}" });
    const { rerender } = render(<ToolCallList messageTools={[row]} />);
    expect(document.querySelector('[data-status="loading"] .animate-spin')).not.toBeNull();
    fireEvent.click(screen.getByRole("button"));
    const details = document.getElementById("tool-details-t2")!;
    expect(details.textContent).not.toMatch(/Result:|Error:/);
    act(() => rerender(<ToolCallList messageTools={[{ ...row, response_error: "timed out" }]} />));
    expect(document.querySelector('[data-status="error"]')).not.toBeNull();
    expect(document.getElementById("tool-details-t2")!.textContent).toContain("Error:timed out");
  });

  it("names an unnamed tool, has no chevron without details, and hides deleted rows", () => {
    const { container, rerender } = render(<ToolCallList messageTools={[messageTool("t3", "m1", { tool_id: "", tool_args: "" })]} />);
    expect(container.textContent).toBe("Unnamed Tool");
    fireEvent.click(screen.getByRole("button"));
    expect(document.getElementById("tool-details-t3")).toBeNull();
    rerender(<ToolCallList messageTools={[messageTool("t4", "m1", { deleted_at: "2026-03-28 14:05:09" })]} />);
    expect(container.innerHTML).toBe("");
  });
});
