// The Markdown renderer as views take it: its code (the Markdown parser and its extensions, a
// large part of the page's script) is not in the page's first script but loads on first use.
// `loadMarkdown` starts that load and answers when it is done; the start sequence waits for it
// before it shows messages, so a page that opens on a conversation draws it as Markdown from its
// first frame. Until the code is there (a message shown before the load ends), the text is drawn
// as it is, in the same place; so it stays when the code cannot be loaded.
//
// Script thread only.

import { Suspense } from "react";
import { logger } from "../../lib/logger";
import type { MarkdownContentProps } from "./MarkdownContent";

type Renderer = typeof import("./MarkdownContent");

let renderer: Renderer | null = null;
let failed = false;
let loading: Promise<void> | null = null;

/** Loads the renderer's code once; later calls answer the same load. Never rejects: a failed load is logged. */
export function loadMarkdown(): Promise<void> {
  loading ??= import("./MarkdownContent").then(
    (m) => {
      renderer = m;
    },
    (e: unknown) => {
      failed = true;
      logger.error("The Markdown renderer could not be loaded:", e);
    },
  );
  return loading;
}

/** Whether the renderer's code has loaded (a view drawn now shows Markdown at once). */
export function markdownLoaded(): boolean {
  return renderer !== null;
}

function PlainText({ content }: { content: string }) {
  return <div className="whitespace-pre-wrap">{content}</div>;
}

function LoadedMarkdown(props: MarkdownContentProps) {
  if (renderer) return <renderer.MarkdownContent {...props} />;
  if (failed) return <PlainText content={props.content} />;
  // Suspends the boundary around it until the load ends.
  throw loadMarkdown();
}

/** A message's text drawn as Markdown (see MarkdownContent.tsx), its plain text until the renderer has loaded. */
export function MarkdownContent(props: MarkdownContentProps) {
  return (
    <Suspense fallback={<PlainText content={props.content} />}>
      <LoadedMarkdown {...props} />
    </Suspense>
  );
}
