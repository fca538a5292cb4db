// Content that unfolds (height and opacity from nothing) when `open` turns true and folds away
// when it turns false; nothing is drawn while closed, and the first render does not animate.
// The sidebar's project rows, the archive's tree and filters, the system message and the tool
// call details open this way.

import type { ReactNode } from "react";
import { AnimatePresence, motion, type Transition } from "framer-motion";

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
    <AnimatePresence initial={false}>
      {open ? (
        <motion.div
          key="content"
          id={id}
          initial={{ height: 0, opacity: 0 }}
          animate={{ height: "auto", opacity: 1 }}
          exit={{ height: 0, opacity: 0 }}
          transition={transition}
          className={className}
        >
          {children}
        </motion.div>
      ) : null}
    </AnimatePresence>
  );
}
