// A lightweight modal shell (the file-search popup uses it): a backdrop with a centred panel in
// a portal on the body, animated in and out. While open, Escape anywhere in the window and a
// click on the backdrop itself ask to close, and the body does not scroll. `ModalBody` takes
// the keyboard focus when shown and hands every key press to its `onKeyDown`.

import { useEffect, useRef, type KeyboardEventHandler, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { AnimatePresence, domAnimation, LazyMotion, m } from "framer-motion";
// `m` with the DOM animations alone (opacity, scale, height are all it animates) rather than
// `motion`, which carries every feature of the library into the page's first script.
import { joinClassNames } from "./joinClassNames";

export interface ModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  className?: string;
  children?: ReactNode;
}

export function Modal({ open, onOpenChange, className, children }: ModalProps) {
  const onOpenChangeRef = useRef(onOpenChange);
  onOpenChangeRef.current = onOpenChange;

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onOpenChangeRef.current(false);
    };
    window.addEventListener("keydown", onKey);
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      window.removeEventListener("keydown", onKey);
      document.body.style.overflow = overflow;
    };
  }, [open]);

  return createPortal(
    <LazyMotion features={domAnimation}>
      <AnimatePresence>
        {open && (
          <m.div
            key="modal-backdrop"
            role="dialog"
            aria-modal="true"
            className="fixed inset-0 z-50 flex items-center justify-center bg-black/50"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 0.15 }}
            onClick={(e) => {
              if (e.target === e.currentTarget) onOpenChange(false);
            }}
          >
            <m.div
              className={joinClassNames("max-h-[85vh] w-[95vw] max-w-md overflow-hidden rounded-lg bg-background shadow-lg", className)}
              initial={{ opacity: 0, scale: 0.95 }}
              animate={{ opacity: 1, scale: 1 }}
              exit={{ opacity: 0, scale: 0.95 }}
              transition={{ duration: 0.15, ease: "easeOut" }}
            >
              {children}
            </m.div>
          </m.div>
        )}
      </AnimatePresence>
    </LazyMotion>,
    document.body,
  );
}

export function ModalHeader({ className, children }: { className?: string; children?: ReactNode }) {
  return <div className={joinClassNames("px-6 pt-6", className)}>{children}</div>;
}

export function ModalTitle({ className, children }: { className?: string; children?: ReactNode }) {
  return <h2 className={joinClassNames("text-lg font-semibold", className)}>{children}</h2>;
}

export function ModalDescription({ className, children }: { className?: string; children?: ReactNode }) {
  return <p className={joinClassNames("mt-1 text-sm text-muted-foreground", className)}>{children}</p>;
}

export interface ModalBodyProps {
  className?: string;
  children?: ReactNode;
  onKeyDown?: KeyboardEventHandler<HTMLDivElement>;
}

export function ModalBody({ className, children, onKeyDown }: ModalBodyProps) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return (
    <div ref={ref} tabIndex={-1} onKeyDown={onKeyDown} className={joinClassNames("outline-none", className)}>
      {children}
    </div>
  );
}
