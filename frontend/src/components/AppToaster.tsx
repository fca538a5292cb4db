// The toaster of the short notices that every view raises through sonner's toast calls: top
// right, 4 s each, at most 3 at once; its own light or dark look follows the system, while
// normal toasts take the popover colours of the active theme.

import type { CSSProperties } from "react";
import { Toaster, type ToasterProps } from "sonner";

export const TOAST_DURATION_MS = 4000;
export const VISIBLE_TOASTS = 3;

export function AppToaster(props: ToasterProps) {
  return (
    <Toaster
      theme="system"
      className="toaster group"
      duration={TOAST_DURATION_MS}
      visibleToasts={VISIBLE_TOASTS}
      style={
        {
          "--normal-bg": "var(--popover)",
          "--normal-text": "var(--popover-foreground)",
          "--normal-border": "var(--border)",
        } as CSSProperties
      }
      {...props}
    />
  );
}
