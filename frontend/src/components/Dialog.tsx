// Modal dialogs over the Radix dialog primitive. Controlled: the caller holds the open flag;
// `onOpenChange(false)` asks it to close (the close control, Escape, a press outside the panel),
// and the caller decides.
//
// Layout: the panel is a column no taller than 85 % of the window. `DialogHeader` and
// `DialogFooter` keep their size; `DialogBody` (everything between them) gives up height and
// scrolls, so a dialog taller than the window still shows its title and its actions. A body
// nested in a wrapper of its own (a step of the onboarding) needs that wrapper to be a column
// with `min-h-0` too. Nothing overlaps anything: a click on a field lands on the field.

import type { ComponentProps, ReactNode } from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { XIcon } from "lucide-react";
import { joinClassNames } from "./joinClassNames";

export function Dialog(props: ComponentProps<typeof DialogPrimitive.Root>) {
  return <DialogPrimitive.Root data-slot="dialog" {...props} />;
}

export function DialogPortal(props: ComponentProps<typeof DialogPrimitive.Portal>) {
  return <DialogPrimitive.Portal data-slot="dialog-portal" {...props} />;
}

export function DialogClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  return <DialogPrimitive.Close data-slot="dialog-close" {...props} />;
}

export function DialogOverlay({ className, ...props }: ComponentProps<typeof DialogPrimitive.Overlay>) {
  return (
    <DialogPrimitive.Overlay
      data-slot="dialog-overlay"
      className={joinClassNames(
        "fixed inset-0 z-50 bg-black/50",
        className,
      )}
      {...props}
    />
  );
}

export interface DialogContentProps extends ComponentProps<typeof DialogPrimitive.Content> {
  children?: ReactNode;
  /** Leaves out the close control (Escape and outside presses still ask to close). */
  disableClose?: boolean;
}

export function DialogContent({ className, children, disableClose = false, ...props }: DialogContentProps) {
  return (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content
        data-slot="dialog-content"
        aria-describedby={undefined}
        className={joinClassNames(
          "fixed top-1/2 left-1/2 z-50 flex w-full max-w-[calc(100%-2rem)] max-h-[85vh] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 " +
            "overflow-hidden rounded-lg border bg-background p-6 shadow-lg outline-none sm:max-w-lg",
          className,
        )}
        {...props}
      >
        {children}
        {!disableClose && (
          <DialogPrimitive.Close
            data-slot="dialog-close"
            className="absolute top-4 right-4 rounded-sm opacity-70 transition-opacity hover:opacity-100 focus:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 disabled:pointer-events-none [&_svg]:size-4"
          >
            <XIcon />
            <span className="sr-only">Close</span>
          </DialogPrimitive.Close>
        )}
      </DialogPrimitive.Content>
    </DialogPortal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="dialog-header" className={joinClassNames("flex shrink-0 flex-col gap-2 text-center sm:text-left", className)} {...props} />;
}

/**
 * What lies between the header and the footer: the part that scrolls when the panel reaches its
 * height limit. It reaches out over the panel's side padding (and pads itself back in), so that
 * focus rings are not cut off and the scroll bar sits at the panel's edge.
 */
export function DialogBody({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="dialog-body"
      className={joinClassNames("-mx-6 -my-1 flex min-h-0 flex-col gap-4 overflow-x-hidden overflow-y-auto px-6 py-1", className)}
      {...props}
    />
  );
}

export function DialogFooter({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="dialog-footer" className={joinClassNames("flex shrink-0 flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)} {...props} />;
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title data-slot="dialog-title" className={joinClassNames("text-lg font-semibold leading-tight", className)} {...props} />;
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description data-slot="dialog-description" className={joinClassNames("text-sm text-muted-foreground", className)} {...props} />;
}
