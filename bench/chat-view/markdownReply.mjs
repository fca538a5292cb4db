// Generated assistant replies for the chat-view benchmarks: Markdown as a model writes it for a
// developer, of a chosen size, the same text for the same (size, seed). A reply holds sections
// with headings, paragraphs with many inline links, bullet and numbered lists, one 12-row table,
// fenced code blocks in ten languages (one about every 4.4 KB), a reference-style link whose
// definition comes last and a footnote whose note ends the reply with a unique end mark, so a
// page can tell that the whole reply is drawn by finding that mark in the message's text.
//
//   const { text, endMark } = markdownReply(44 * 1024, 1);
//   const pieces = streamPieces(text, 1);          // ~21-byte pieces, as a model streams them
//
// A reply whose bulk is one long block (longBlockReply: one table, or one list, with a short
// paragraph before and the same reference link and footnote after) is the case where a
// growing block is a large part of the text: a model's comparison table or checklist.
//
// Its building blocks (words, paragraph, list, codeBlock; a paragraph's and a list's links are
// counted in a {count} record passed along) also make the stored conversations of
// chatHistory.mjs.

/** A small seeded generator (mulberry32), so that every run writes the same replies. */
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = (
  "the a request handler returns its value when each thread reads from the queue and writes " +
  "back a result so that callers never block while the index grows we keep one buffer per " +
  "connection then flush it after every batch because memory stays flat under load this makes " +
  "tests simpler and errors visible early cache entries expire after their deadline parser " +
  "tokens stream into the tree which the renderer walks once per change layout code path " +
  "function module closure iterator promise future channel mutex lock atomic pointer slice"
).split(" ");

const LANGUAGES = {
  typescript: [
    "export async function fetchUser(id: string): Promise<User | null> {",
    "  const res = await fetch(`/api/users/${id}`);",
    "  if (!res.ok) return null;",
    "  return (await res.json()) as User;",
    "}",
  ],
  python: [
    "def chunked(items, size):",
    "    for start in range(0, len(items), size):",
    "        yield items[start:start + size]",
    "",
    "print(list(chunked([1, 2, 3, 4, 5], 2)))",
  ],
  rust: [
    "fn parse(input: &str) -> Result<Vec<u32>, std::num::ParseIntError> {",
    "    input.split(',').map(|s| s.trim().parse()).collect()",
    "}",
  ],
  cpp: [
    "#include <vector>",
    "template <typename T> T sum(const std::vector<T>& v) {",
    "  T total{};",
    "  for (const auto& x : v) total += x;",
    "  return total;",
    "}",
  ],
  go: [
    "func worker(jobs <-chan int, results chan<- int) {",
    "\tfor j := range jobs {",
    "\t\tresults <- j * 2",
    "\t}",
    "}",
  ],
  java: [
    "public final class Cache<K, V> {",
    "  private final Map<K, V> map = new ConcurrentHashMap<>();",
    "  public V get(K key, Function<K, V> load) { return map.computeIfAbsent(key, load); }",
    "}",
  ],
  bash: ["#!/usr/bin/env bash", "set -euo pipefail", 'for f in "$@"; do', '  wc -l "$f"', "done"],
  sql: [
    "SELECT t.id, count(m.id) AS messages",
    "FROM threads t LEFT JOIN messages m ON m.thread_id = t.id",
    "WHERE m.deleted_at IS NULL",
    "GROUP BY t.id ORDER BY messages DESC LIMIT 10;",
  ],
  json: ['{', '  "name": "worker",', '  "version": "1.4.2",', '  "dependencies": { "zod": "^3.23.8" }', "}"],
  yaml: ["services:", "  api:", "    image: api:latest", "    ports:", '      - "8080:8080"', "    restart: unless-stopped"],
};
export const CODE_LANGUAGES = Object.keys(LANGUAGES);

export function words(rand, n) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(WORDS[Math.floor(rand() * WORDS.length)]);
  return out;
}

function sentence(rand, linkState) {
  const w = words(rand, 8 + Math.floor(rand() * 10));
  w[0] = w[0][0].toUpperCase() + w[0].slice(1);
  if (rand() < 0.14) {
    const at = 1 + Math.floor(rand() * (w.length - 2));
    const n = ++linkState.count;
    w[at] = `[${w[at]} docs](https://docs.example.test/guide/${n}#section-${n % 7})`;
  }
  if (rand() < 0.2) {
    const at = Math.floor(rand() * w.length);
    w[at] = `\`${w[at]}()\``;
  }
  return `${w.join(" ")}.`;
}

export function paragraph(rand, linkState) {
  const n = 2 + Math.floor(rand() * 4);
  return Array.from({ length: n }, () => sentence(rand, linkState)).join(" ");
}

export function list(rand, linkState, ordered) {
  const n = 3 + Math.floor(rand() * 4);
  return Array.from({ length: n }, (_, i) => `${ordered ? `${i + 1}.` : "-"} ${sentence(rand, linkState)}`).join("\n");
}

function table(rand) {
  const rows = ["| Setting | Default | Range | Effect |", "|---|---:|---|---|"];
  for (let i = 0; i < 12; i++) {
    rows.push(`| \`option_${i + 1}\` | ${Math.floor(rand() * 1000)} | 0–${1000 * (i + 1)} | ${words(rand, 5).join(" ")} |`);
  }
  return rows.join("\n");
}

// How each language starts a comment line (JSON has none).
const COMMENT = { python: "#", bash: "#", yaml: "#", sql: "--", json: null };

export function codeBlock(language, index) {
  const comment = language in COMMENT ? COMMENT[language] : "//";
  const head = comment === null ? [] : [`${comment} example ${index + 1}`];
  return ["```" + language, ...head, ...LANGUAGES[language], "```"].join("\n");
}

/**
 * A reply of about `bytes` bytes (UTF-8; within a paragraph of it). Returns {text, endMark,
 * codeBlocks, links}: the mark is found in the drawn message only once the reply is whole.
 */
export function markdownReply(bytes, seed = 1) {
  const rand = seededRandom(seed * 7919 + bytes);
  const endMark = `endmark-${seed}-${bytes}-done`;
  const linkState = { count: 0 };
  const blocks = [
    `Here is how the pieces fit together; the [configuration guide][guide] has every option, and one measurement is in the note.[^1]`,
  ];
  let size = blocks[0].length;
  let codeBlocks = 0;
  let tableDone = false;
  let section = 0;
  const tail = replyTail(endMark);
  const target = Math.max(0, bytes - tail.length);
  while (size < target) {
    section++;
    const parts = [`## ${section}. ${words(rand, 3).join(" ")}`, paragraph(rand, linkState)];
    if (rand() < 0.5) parts.push(list(rand, linkState, rand() < 0.4));
    parts.push(paragraph(rand, linkState));
    if (!tableDone && size > target / 3) {
      parts.push(table(rand));
      tableDone = true;
    }
    // One code block about every 4.4 KB, the languages in turn.
    if (size > codeBlocks * 4400) {
      parts.push(codeBlock(CODE_LANGUAGES[codeBlocks % CODE_LANGUAGES.length], codeBlocks));
      codeBlocks++;
    }
    if (rand() < 0.3) parts.push(`### ${words(rand, 2).join(" ")}`, paragraph(rand, linkState));
    for (const p of parts) {
      blocks.push(p);
      size += p.length + 2;
      if (size >= target) break;
    }
  }
  if (!tableDone) blocks.push(table(rand));
  const text = blocks.join("\n\n") + tail;
  return { text, endMark, codeBlocks, links: linkState.count + 1 };
}

/** The tail every reply ends with: the reference definition and the footnote with the end mark. */
function replyTail(endMark) {
  return `\n\n[guide]: https://docs.example.test/configuration "Configuration guide"\n\n[^1]: Measured on a quiet machine, ${endMark}.`;
}

/** One row of a long table: a setting, its default, its range and what it does, with a link now and then. */
function tableRow(rand, i, linkState) {
  let effect = words(rand, 4 + Math.floor(rand() * 5)).join(" ");
  if (rand() < 0.15) effect += ` ([docs](https://docs.example.test/options/${++linkState.count}))`;
  return `| \`option_${i + 1}\` | ${Math.floor(rand() * 10000)} | 0–${100 * (i + 1)} | ${effect} |`;
}

/** One item of a long list: a sentence, now and then with a nested item or a second line. */
function listItem(rand, i, linkState) {
  const marker = `${i + 1}. `;
  // A nested item or a second line starts where the item's text does.
  const indent = " ".repeat(marker.length);
  const item = `${marker}${sentence(rand, linkState)}`;
  const r = rand();
  if (r < 0.15) return `${item}\n${indent}- ${sentence(rand, linkState)}`;
  if (r < 0.25) return `${item}\n${indent}${sentence(rand, linkState)}`;
  return item;
}

/**
 * A reply of about `bytes` bytes whose bulk is one block of `kind` ("table": a four-column
 * table; "list": a numbered list, tight, with some nested items and continuation lines).
 * Returns {text, endMark, codeBlocks, links, rows} like markdownReply, `rows` the block's rows
 * or items.
 */
export function longBlockReply(kind, bytes, seed = 1) {
  if (kind !== "table" && kind !== "list") throw new Error(`a long block is a table or a list, not ${kind}`);
  const rand = seededRandom(seed * 6151 + bytes + (kind === "table" ? 1 : 2));
  const endMark = `endmark-${kind}-${seed}-${bytes}-done`;
  const linkState = { count: 0 };
  const head = `Here is the whole ${kind === "table" ? "table of settings" : "checklist"}; the [configuration guide][guide] explains each, and one measurement is in the note.[^1]`;
  const tail = replyTail(endMark);
  const lines = kind === "table" ? ["| Setting | Default | Range | Effect |", "|---|---:|---|---|"] : [];
  let size = head.length + 2 + tail.length;
  for (let i = 0; size < bytes; i++) {
    const line = kind === "table" ? tableRow(rand, i, linkState) : listItem(rand, i, linkState);
    lines.push(line);
    size += line.length + 1;
  }
  const text = `${head}\n\n${lines.join("\n")}${tail}`;
  return { text, endMark, codeBlocks: 0, links: linkState.count + 1, rows: kind === "table" ? lines.length - 2 : lines.length };
}

/**
 * `text` cut into the pieces a model streams: 10 to 32 characters each (about 21 on average),
 * cut anywhere, as tokens fall; the text is ASCII except for the table's dashes, which are
 * single UTF-16 units, so no cut splits a character.
 */
export function streamPieces(text, seed = 1) {
  const rand = seededRandom(seed * 104729 + text.length);
  const pieces = [];
  for (let at = 0; at < text.length; ) {
    const n = 10 + Math.floor(rand() * 23);
    pieces.push(text.slice(at, at + n));
    at += n;
  }
  return pieces;
}
