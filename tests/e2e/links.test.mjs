// Links clicked in the real window: a link that opens in a new tab (or is clicked with Control
// or Shift) and leaves the application for a web, mail or phone address goes to the desktop's
// default handler; every other click stays with the page. A reply's relative and host-relative
// links are only text, so a click on one neither leaves nor reloads the page. The handler is
// observed through TOVRIN_ZAZA_OPENER_LOG, which records each URL instead of launching a browser.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { APP_ORIGIN, ELEMENT_KEY, KEY, eventually, find, pointerClick, pressKey, startApp, type } from "./harness.mjs";
import { textReply } from "./fakes/openai.mjs";
import { typeAndSend, withChat } from "./chat-session.mjs";

// id, link attributes, modifier held, whether the system handler gets the address.
const CASES = [
  { id: "blank-web", href: "https://example.com/docs?q=1", target: "_blank", key: null, opens: true },
  { id: "blank-web-meta", href: "https://example.com/meta", target: "_blank", key: "Meta", opens: false },
  { id: "blank-web-alt", href: "https://example.com/alt", target: "_blank", key: "Alt", opens: false },
  { id: "blank-same-origin", href: `${APP_ORIGIN}/archive`, target: "_blank", key: null, opens: false },
  { id: "plain-web", href: "https://example.com/plain", target: null, key: null, opens: false },
  { id: "plain-web-control", href: "https://example.com/control", target: null, key: "Control", opens: true },
  { id: "plain-web-shift", href: "https://example.com/shift", target: null, key: "Shift", opens: true },
  { id: "blank-mail", href: "mailto:someone@example.com", target: "_blank", key: null, opens: true },
  { id: "blank-file", href: "file:///etc/passwd", target: "_blank", key: null, opens: false },
  { id: "blank-cancelled", href: "https://example.com/cancelled", target: "_blank", key: null, opens: false, cancel: true },
  { id: "blank-nested", href: "https://example.com/nested", target: "_blank", key: null, opens: true, nested: true },
];

// Clicked after each case that must not open anything (see the test).
const SENTINEL = { id: "sentinel", href: "https://example.com/after", target: "_blank", key: null, opens: true };

function opened(log) {
  return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : [];
}

describe("links in the window", () => {
  let app, tmp, log;
  before(async () => {
    tmp = await mkdtemp(path.join(os.tmpdir(), "tz-links-"));
    log = path.join(tmp, "opened.log");
    app = await startApp({ env: { TOVRIN_ZAZA_OPENER_LOG: log } });
    await app.waitFor(() => document.readyState === "complete");
    // The links, and a listener that runs after the link handler: it notes whether the click
    // was taken from the page and then cancels it, so no click navigates the test page away.
    await app.executeScript(
      `const cases = arguments[0];
      const box = document.createElement("div");
      // pointer-events: a modal dialog of the page (the onboarding) turns them off for the body.
      box.style.cssText = "position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px;pointer-events:auto";
      for (const c of cases) {
        const a = document.createElement("a");
        a.id = c.id;
        a.href = c.href;
        if (c.target) a.target = c.target;
        a.style.cssText = "display:block;font-size:16px;line-height:24px";
        if (c.nested) { const s = document.createElement("span"); s.textContent = c.id; a.appendChild(s); }
        else a.textContent = c.id;
        if (c.cancel) a.addEventListener("click", (e) => e.preventDefault());
        box.appendChild(a);
      }
      document.body.appendChild(box);
      window.__clicks = [];
      window.addEventListener("click", (e) => {
        const a = e.target.closest && e.target.closest("a");
        window.__clicks.push({ id: a ? a.id : null, prevented: e.defaultPrevented,
          keys: { Meta: e.metaKey, Control: e.ctrlKey, Shift: e.shiftKey, Alt: e.altKey } });
        e.preventDefault();
      });`,
      [[...CASES, SENTINEL]],
    );
  });
  after(async () => {
    await app?.stop();
    if (tmp) await rm(tmp, { recursive: true, force: true });
  });

  // A real click through WebDriver input actions at the link's place, with `key` held when given.
  async function click(c) {
    await pointerClick(app, await find(app, `#${c.id}${c.nested ? " span" : ""}`), { key: c.key });
  }

  test("the link rule decides which clicks leave the page", async () => {
    for (const c of CASES) {
      const before = opened(log).length;
      const clicksBefore = await app.executeScript("return window.__clicks.length");
      await click(c);
      const seen = await app.waitFor(
        (n) => window.__clicks.length > n && window.__clicks[window.__clicks.length - 1],
        { args: [clicksBefore] },
      );
      assert.equal(seen.id, c.id, `the click reached ${c.id}`);
      for (const [key, held] of Object.entries(seen.keys)) assert.equal(held, key === c.key, `${c.id}: ${key} held`);
      if (c.opens) {
        const got = await eventually(() => opened(log).slice(before), (urls) => urls.length > 0);
        assert.deepEqual(got, [new URL(c.href).href], `${c.id} goes to the system handler`);
        assert.equal(seen.prevented, true, `${c.id} is taken from the page`);
      } else {
        // A link that does open, clicked after it: once its address has arrived, the handler
        // has seen everything clicked before, so an address of this case would be there too.
        await click(SENTINEL);
        const got = await eventually(() => opened(log).slice(before), (urls) => urls.length > 0);
        assert.deepEqual(got, [SENTINEL.href], `${c.id} is not handed to the system`);
        assert.equal(seen.prevented, c.cancel === true, `${c.id} is left to the page`);
      }
    }
    assert.ok((await app.url()).startsWith(`${APP_ORIGIN}/`), "the page stayed where it was");
  });
});

test("a reply's links: a plain click or Enter opens a web address in the system's browser, an emptied one is only text, a linked badge opens its link", { timeout: 240_000 }, async () => {
  const tmp = await mkdtemp(path.join(os.tmpdir(), "tz-links-"));
  const log = path.join(tmp, "opened.log");
  try {
    await withChat(
      "links-reply",
      async (app, fake) => {
        fake.enqueue(textReply(["Read [the guide](https://example.com/guide) or ", "[this](javascript:alert(1)) at https://example.com/lit. ", "[![build](https://img.example.com/b.svg)](https://example.com/badge)"]));
        await typeAndSend(app, "where are the docs?");
        const reply = '[data-role="assistant"]';
        await app.waitFor((css) => document.querySelector(css)?.textContent.includes("build"), { args: [reply], timeoutMs: 30_000 });
        // A mark on this page: a reload or a navigation drops it.
        await app.executeScript(`window.__tzSamePage = true; return null;`);
        const address = await app.url();

        // The emptied link is text, and a click on it changes nothing: the click on the guide's
        // link after it is the first and only address the handler sees.
        const emptied = await find(app, `${reply} [data-part="link-text"]`);
        assert.equal(await app.executeScript(`return arguments[0].closest("a");`, [{ [ELEMENT_KEY]: emptied }]), null);
        await pointerClick(app, emptied);
        await pointerClick(app, await find(app, `${reply} a[href="https://example.com/guide"]`));
        assert.deepEqual(await eventually(() => opened(log), (urls) => urls.length > 0), ["https://example.com/guide"]);

        // Enter on the focused literal link opens it as well.
        await app.executeScript(`document.querySelector(arguments[0]).focus(); return null;`, [`${reply} a[href="https://example.com/lit"]`]);
        await pressKey(app, KEY.ENTER);
        assert.deepEqual(await eventually(() => opened(log), (urls) => urls.length > 1), ["https://example.com/guide", "https://example.com/lit"]);

        // The badge is its image's text inside the one link, and a click on it opens the link's address.
        const badge = await find(app, `${reply} [data-part="image-text"]`);
        const around = await app.executeScript(
          `const e = arguments[0]; return {text: e.textContent, href: e.closest("a")?.getAttribute("href"), nested: e.closest("a").parentElement.closest("a") !== null};`,
          [{ [ELEMENT_KEY]: badge }],
        );
        assert.deepEqual(around, { text: "build", href: "https://example.com/badge", nested: false });
        await pointerClick(app, badge);
        const all = ["https://example.com/guide", "https://example.com/lit", "https://example.com/badge"];
        assert.deepEqual(await eventually(() => opened(log), (urls) => urls.length > 2), all);

        assert.equal(await app.executeScript(`return window.__tzSamePage === true;`), true, "the page was not reloaded");
        assert.equal(await app.url(), address);
        assert.deepEqual(opened(log), all);
      },
      { env: { TOVRIN_ZAZA_OPENER_LOG: log } },
    );
  } finally {
    await rm(tmp, { recursive: true, force: true });
  }
});

/** Whether the element `css` names is within the visible part of the box that scrolls it (run in the page). */
const inView = (css) => {
  const element = document.querySelector(css);
  let box = element.parentElement;
  while (box && !(box.scrollHeight > box.clientHeight && getComputedStyle(box).overflowY !== "visible")) box = box.parentElement;
  const r = element.getBoundingClientRect();
  const view = box.getBoundingClientRect();
  return r.bottom > view.top && r.top < view.bottom;
};

// A reply quoting a documentation repository: its links are relative to a document the page
// does not have. Text of each link, and its address.
const RELATIVE_LINKS = [
  ["the bridge page", "../network/bridge.md"],
  ["the run reference", "/reference/run.md"],
  ["the Linux install", "install.md#linux"],
  ["the guide folder", "./guide/"],
  ["the other host", "//docs.example.com/x"],
];

test("a reply's relative links are text: a click keeps the page, the chat and the typed text", { timeout: 240_000 }, async () => {
  const tmp = await mkdtemp(path.join(os.tmpdir(), "tz-links-"));
  const log = path.join(tmp, "opened.log");
  try {
    await withChat(
      "links-relative",
      async (app, fake) => {
        const links = RELATIVE_LINKS.map(([text, href]) => `[${text}](${href})`).join(", ");
        // Enough lines between the footnote's mark and its note that the note is out of sight.
        const lines = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of the quoted page.`).join("\n\n");
        fake.enqueue(textReply([`See ${links}, or [the web guide](https://example.com/guide). A note[^1].\n\n`, lines, "\n\n[^1]: The note at the end.\n"]));
        await typeAndSend(app, "how do I run it?");
        const reply = '[data-role="assistant"]';
        await app.waitFor((css) => document.querySelector(css)?.textContent.includes("The note at the end."), { args: [reply], timeoutMs: 30_000 });
        const box = await find(app, 'textarea[aria-label="Message"]');
        await app.waitFor((el) => !el.disabled, { args: [{ [ELEMENT_KEY]: box }] });
        await type(app, box, "a draft in the input");
        // A mark on this document: a reload or a navigation drops it.
        await app.executeScript(`window.__tzSamePage = true; return null;`);
        const address = await app.url();

        for (const [text, href] of RELATIVE_LINKS) {
          const link = await find(app, `//*[@data-role="assistant"]//*[text()="${text}"]`);
          const drawn = await app.executeScript(
            `const e = arguments[0]; return {inLink: e.closest("a") !== null, title: e.getAttribute("title")};`,
            [{ [ELEMENT_KEY]: link }],
          );
          assert.deepEqual(drawn, { inLink: false, title: href }, `${text} is drawn as text with its address as the tooltip`);
          await pointerClick(app, link);
        }
        // The web link, clicked after them, is the first and only address the handler sees: it
        // has seen every click before it by then.
        await pointerClick(app, await find(app, `${reply} a[href="https://example.com/guide"]`));
        assert.deepEqual(await eventually(() => opened(log), (urls) => urls.length > 0), ["https://example.com/guide"]);

        // The footnote's mark still scrolls to its note.
        const mark = await find(app, `${reply} a[data-footnote-ref]`);
        const note = await app.executeScript(`return '[id="' + arguments[0].getAttribute("href").slice(1) + '"]';`, [{ [ELEMENT_KEY]: mark }]);
        await app.executeScript(`arguments[0].scrollIntoView({block: "center"}); return null;`, [{ [ELEMENT_KEY]: mark }]);
        assert.equal(await app.executeScript(`return (${inView})(arguments[0]);`, [note]), false, "the note starts out of sight");
        await pointerClick(app, mark);
        await app.waitFor(inView, { args: [note] });

        assert.equal(await app.executeScript(`return window.__tzSamePage === true;`), true, "the page was not loaded again");
        assert.equal((await app.url()).split("#")[0], address.split("#")[0]);
        assert.equal(await app.executeScript(`return document.querySelector('textarea[aria-label="Message"]').value;`), "a draft in the input");
        assert.match(await app.executeScript(`return document.querySelector(arguments[0]).textContent;`, [reply]), /Line 80 of the quoted page/);
        assert.deepEqual(opened(log), ["https://example.com/guide"]);
      },
      { env: { TOVRIN_ZAZA_OPENER_LOG: log } },
    );
  } finally {
    await rm(tmp, { recursive: true, force: true });
  }
});

test("two replies with a footnote each: each mark scrolls to its own note, each back link to its own mark", { timeout: 240_000 }, async () => {
  await withChat("links-footnotes", async (app, fake) => {
    // Enough lines between a mark and its note that the note is out of sight.
    const lines = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of the answer.`).join("\n\n");
    for (const [i, question] of ["first?", "second?"].entries()) {
      fake.enqueue(textReply([`Reply ${i + 1} makes a claim[^1].\n\n`, lines, `\n\n[^1]: The note of reply ${i + 1}.\n`]));
      await typeAndSend(app, question);
      await app.waitFor((n) => document.querySelectorAll('[data-role="assistant"]')[n]?.textContent.includes(`The note of reply ${n + 1}.`), {
        args: [i],
        timeoutMs: 30_000,
      });
      await app.waitFor(() => !document.querySelector('textarea[aria-label="Message"]').disabled);
    }
    // Each reply's mark and back link, and the elements their addresses name: [mark, note,
    // back link] as selectors of one element each (by the reply's message id, since the pane
    // draws only the messages near its view, and a reply scrolled far away is drawn anew when it
    // comes back), with whether each target lies in its reply.
    const anchors = await app.executeScript(`
      return [...document.querySelectorAll('[data-role="assistant"]')].map((reply) => {
        const id = reply.getAttribute("data-message-id");
        const mark = reply.querySelector("a[data-footnote-ref]");
        const back = reply.querySelector("a[data-footnote-backref]");
        const named = (a) => document.querySelectorAll('[id="' + a.getAttribute("href").slice(1) + '"]');
        const note = named(mark), ref = named(back);
        return {
          mark: '[data-message-id="' + id + '"] a[data-footnote-ref]',
          back: '[data-message-id="' + id + '"] a[data-footnote-backref]',
          note: '[id="' + mark.getAttribute("href").slice(1) + '"]',
          unique: note.length === 1 && ref.length === 1,
          own: reply.contains(note[0]) && ref[0] === mark,
        };
      });`);
    assert.equal(anchors.length, 2);
    assert.notEqual(anchors[0].note, anchors[1].note, "the two notes have different anchors");
    for (const [n, a] of anchors.entries()) {
      assert.ok(a.unique && a.own, `reply ${n + 1}'s mark names its own note and its back link its own mark`);
      // The pane draws the messages near its view: scroll towards the reply until its mark is drawn.
      await app.waitFor(
        (css, step) => document.querySelector(css) !== null || (document.querySelector('[data-view="ZazaMessages"]').scrollBy(0, step), false),
        { args: [a.mark, n === 0 ? -300 : 300], timeoutMs: 30_000 },
      );
      const mark = await find(app, a.mark);
      await app.executeScript(`arguments[0].scrollIntoView({block: "center"}); return null;`, [{ [ELEMENT_KEY]: mark }]);
      assert.equal(await app.executeScript(`return (${inView})(arguments[0]);`, [a.note]), false, `reply ${n + 1}'s note starts out of sight`);
      await pointerClick(app, mark);
      await app.waitFor(inView, { args: [a.note] });
      // The other reply's note is far from this one: the mark led here, not there.
      assert.equal(await app.executeScript(`return document.querySelector(arguments[0]) !== null && (${inView})(arguments[0]);`, [anchors[1 - n].note]), false);
      await app.executeScript(`document.querySelector(arguments[0]).scrollIntoView({block: "center"}); return null;`, [a.back]);
      assert.equal(await app.executeScript(`return (${inView})(arguments[0]);`, [a.mark]), false, `reply ${n + 1}'s mark is out of sight`);
      await pointerClick(app, await find(app, a.back));
      await app.waitFor(inView, { args: [a.mark] });
    }
  });
});

// On an app of its own, so that it does not depend on what the clicks above left behind.
test("the page's own call of open_url is held to the same schemes", async () => {
  const tmp = await mkdtemp(path.join(os.tmpdir(), "tz-links-"));
  const log = path.join(tmp, "opened.log");
  const app = await startApp({ env: { TOVRIN_ZAZA_OPENER_LOG: log } });
  try {
    await app.waitFor(() => document.readyState === "complete");
    assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "https://example.org/direct" }), {
      ok: true,
      value: null,
    });
    const refused = await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
    assert.equal(refused.ok, false);
    assert.equal(refused.error, "Not allowed to open url file:///etc/passwd");
    assert.deepEqual(opened(log), ["https://example.org/direct"]);
  } finally {
    await app.stop();
    await rm(tmp, { recursive: true, force: true });
  }
});
