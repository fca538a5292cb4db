// The typographic classes of a message drawn as Markdown, apart from the renderer so that a
// view can lay out its bubble before the renderer's code has loaded.

/** The typographic styles of a rendered message: prose at the small size, slate, inverted when dark. */
export const PROSE_CLASSES =
  "prose prose-sm prose-slate dark:prose-invert max-w-none prose-pre:bg-transparent prose-pre:p-0 " +
  "prose-code:before:content-none prose-code:after:content-none";
