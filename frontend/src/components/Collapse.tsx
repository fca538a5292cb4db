// Content that unfolds (height and opacity from nothing) when `open` turns true and folds away
// when it turns false; nothing is drawn while closed, and the first render does not animate.
// The sidebar's project rows, the archive's tree and filters, the system message and the tool
// call details open this way.

import type { ReactNode } from "react";
import { AnimatePresence, domAnimation, LazyMotion, m, type Transition } from "framer-motion";
// `m` with the DOM animations alone (opacity, scale, height are all it animates) rather than
// `motion`, which carries every feature of the library into the page's first script.

export function Collapse({
  open,
  children,
  id,
  className = "overflow-hidden",
  transition = { duration: 0.2 },
}: {
  open: boolean;
  children: ReactNode;
  id?: string;
  className?: string;
  transition?: Transition;
}) {
  return (
    <LazyMotion features={domAnimation}>
      <AnimatePresence initial={false}>
        {open ? (
          <m.div
            key="content"
            id={id}
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={transition}
            className={className}
          >
            {children}
          </m.div>
        ) : null}
      </AnimatePresence>
    </LazyMotion>
  );
}
