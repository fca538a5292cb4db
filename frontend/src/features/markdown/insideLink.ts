// Whether what is being drawn lies inside a link of the message. There, an image that would be
// drawn as a link of its own (a remote address), and a link, are drawn as their text: a link
// inside a link is not valid HTML, and a click on the inner one would open its address instead
// of the outer link's. Provided and read by the message's links and images (MarkdownContent.tsx).

import { createContext } from "react";

export const InsideLink = createContext(false);
