// Generated conversations for the chat-view benchmarks: `count` messages, alternating user and
// assistant, the user's a sentence or two of plain text, the assistant's Markdown (a heading,
// paragraphs with links, often a list, and one fenced code block each, the ten languages in
// turn), about 1.7 KB a pair, so that 400 messages hold 200 code blocks in about 330 KB. Every
// assistant message ends with its own mark ("msgmark-<n>-end", n counted from 1 over all
// messages), so that a page can tell that message n is drawn. The first k messages of a longer
// history are the history of k messages.
//
//   const messages = chatHistory(400);   // [[role, content], …]
//   messageMark(400)                      // "msgmark-400-end"
import { CODE_LANGUAGES, codeBlock, list, paragraph, seededRandom, words } from "./markdownReply.mjs";

/** The mark that ends assistant message `n` (1-based, over all messages). */
export const messageMark = (n) => `msgmark-${n}-end`;

export function chatHistory(count, seed = 3) {
  const rand = seededRandom(seed);
  const links = { count: 0 };
  const messages = [];
  for (let n = 1; n <= count; n++) {
    if (n % 2 === 1) {
      const ask = words(rand, 10 + Math.floor(rand() * 14)).join(" ");
      messages.push(["user", `How do I ${ask}?`]);
      continue;
    }
    const parts = [`### ${words(rand, 3).join(" ")}`, paragraph(rand, links)];
    if (rand() < 0.8) parts.push(list(rand, links, rand() < 0.4));
    const answer = n / 2 - 1;
    parts.push(codeBlock(CODE_LANGUAGES[answer % CODE_LANGUAGES.length], answer), paragraph(rand, links), paragraph(rand, links));
    if (rand() < 0.4) parts.push(paragraph(rand, links));
    parts.push(`That covers it (${messageMark(n)}).`);
    messages.push(["assistant", parts.join("\n\n")]);
  }
  return messages;
}
