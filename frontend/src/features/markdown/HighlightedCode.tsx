// A code block highlighted by Prism in the dark code style. The highlighter and its grammars are
// the largest part of the page, so this module is loaded on demand: CodeBlock shows the block
// plainly (PlainCode) until it has arrived.

import { Prism as SyntaxHighlighter } from "react-syntax-highlighter";
import { vscDarkPlus } from "react-syntax-highlighter/dist/esm/styles/prism";
import { CODE_STYLE } from "./codeStyle";

export interface HighlightedCodeProps {
  language: string;
  text: string;
}

export default function HighlightedCode({ language, text }: HighlightedCodeProps) {
  return (
    <SyntaxHighlighter language={language} style={vscDarkPlus} PreTag="div" customStyle={CODE_STYLE}>
      {text}
    </SyntaxHighlighter>
  );
}
