// Modal dialogs over the Radix dialog primitive. Controlled: the caller holds the open flag;
// `onOpenChange(false)` asks it to close (the close control, Escape, a press outside the panel),
// and the caller decides.
//
// Layout: the panel is a column no taller than 85 % of the window. `DialogHeader` and
// `DialogFooter` keep their size; `DialogBody` (everything between them) gives up height and
// scrolls, so a dialog taller than the window still shows its title and its actions. A body
// nested in a wrapper of its own (a step of the onboarding) needs that wrapper to be a column
// with `min-h-0` too. Nothing overlaps anything: a click on a field lands on the field.
//
// The wrappers of the primitive's parts pass a ref on to the part's element: the primitive
// hands refs to what it places (the overlay and the panel under the portal, to see their
// nodes while they animate out), and a caller may want the node too.

import { forwardRef, type ComponentProps, type ComponentPropsWithoutRef, type ComponentRef, type ReactNode } from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { XIcon } from "lucide-react";
import { joinClassNames } from "./joinClassNames";

export function Dialog(props: ComponentProps<typeof DialogPrimitive.Root>) {
  return <DialogPrimitive.Root data-slot="dialog" {...props} />;
}

export function DialogPortal(props: ComponentProps<typeof DialogPrimitive.Portal>) {
  return <DialogPrimitive.Portal data-slot="dialog-portal" {...props} />;
}

export const DialogClose = forwardRef<ComponentRef<typeof DialogPrimitive.Close>, ComponentPropsWithoutRef<typeof DialogPrimitive.Close>>(
  (props, ref) => <DialogPrimitive.Close ref={ref} data-slot="dialog-close" {...props} />,
);
DialogClose.displayName = "DialogClose";

export const DialogOverlay = forwardRef<ComponentRef<typeof DialogPrimitive.Overlay>, ComponentPropsWithoutRef<typeof DialogPrimitive.Overlay>>(
  ({ className, ...props }, ref) => (
    <DialogPrimitive.Overlay ref={ref} data-slot="dialog-overlay" className={joinClassNames("fixed inset-0 z-50 bg-black/50", className)} {...props} />
  ),
);
DialogOverlay.displayName = "DialogOverlay";

export interface DialogContentProps extends ComponentPropsWithoutRef<typeof DialogPrimitive.Content> {
  children?: ReactNode;
  /** Leaves out the close control (Escape and outside presses still ask to close). */
  disableClose?: boolean;
}

export const DialogContent = forwardRef<ComponentRef<typeof DialogPrimitive.Content>, DialogContentProps>(
  ({ className, children, disableClose = false, ...props }, ref) => (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content
        ref={ref}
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
  ),
);
DialogContent.displayName = "DialogContent";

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

export const DialogTitle = forwardRef<ComponentRef<typeof DialogPrimitive.Title>, ComponentPropsWithoutRef<typeof DialogPrimitive.Title>>(
  ({ className, ...props }, ref) => (
    <DialogPrimitive.Title ref={ref} data-slot="dialog-title" className={joinClassNames("text-lg font-semibold leading-tight", className)} {...props} />
  ),
);
DialogTitle.displayName = "DialogTitle";

export const DialogDescription = forwardRef<ComponentRef<typeof DialogPrimitive.Description>, ComponentPropsWithoutRef<typeof DialogPrimitive.Description>>(
  ({ className, ...props }, ref) => (
    <DialogPrimitive.Description ref={ref} data-slot="dialog-description" className={joinClassNames("text-sm text-muted-foreground", className)} {...props} />
  ),
);
DialogDescription.displayName = "DialogDescription";
