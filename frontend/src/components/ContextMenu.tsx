// Context menus over the Radix context-menu primitive: opened by the secondary mouse button on
// the trigger area; keyboard navigation among entries; closed by Escape, a press outside and
// after an entry is chosen.

import { forwardRef, type ComponentProps, type ComponentPropsWithoutRef, type ComponentRef } from "react";
import * as ContextMenuPrimitive from "@radix-ui/react-context-menu";
import { joinClassNames } from "./joinClassNames";

export function ContextMenu(props: ComponentProps<typeof ContextMenuPrimitive.Root>) {
  return <ContextMenuPrimitive.Root data-slot="context-menu" {...props} />;
}

export const ContextMenuTrigger = forwardRef<ComponentRef<typeof ContextMenuPrimitive.Trigger>, ComponentPropsWithoutRef<typeof ContextMenuPrimitive.Trigger>>(
  (props, ref) => <ContextMenuPrimitive.Trigger ref={ref} data-slot="context-menu-trigger" {...props} />,
);
ContextMenuTrigger.displayName = "ContextMenuTrigger";

export const ContextMenuContent = forwardRef<ComponentRef<typeof ContextMenuPrimitive.Content>, ComponentPropsWithoutRef<typeof ContextMenuPrimitive.Content>>(
  ({ className, ...props }, ref) => (
    <ContextMenuPrimitive.Portal>
      <ContextMenuPrimitive.Content
        ref={ref}
        data-slot="context-menu-content"
        className={joinClassNames(
          "z-50 min-w-[8rem] max-h-(--radix-context-menu-content-available-height) overflow-x-hidden overflow-y-auto rounded-md border " +
            "bg-popover p-1 text-popover-foreground shadow-md",
          className,
        )}
        {...props}
      />
    </ContextMenuPrimitive.Portal>
  ),
);
ContextMenuContent.displayName = "ContextMenuContent";

export interface ContextMenuItemProps extends ComponentPropsWithoutRef<typeof ContextMenuPrimitive.Item> {
  variant?: "default" | "destructive";
  /** Adds 2rem of left padding, to line up with entries that carry an icon. */
  inset?: boolean;
}

export const ContextMenuItem = forwardRef<ComponentRef<typeof ContextMenuPrimitive.Item>, ContextMenuItemProps>(
  ({ className, variant = "default", inset, ...props }, ref) => (
    <ContextMenuPrimitive.Item
      ref={ref}
      data-slot="context-menu-item"
      data-variant={variant}
      data-inset={inset}
      className={joinClassNames(
        "relative flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-hidden select-none " +
          "focus:bg-accent focus:text-accent-foreground data-[disabled]:pointer-events-none data-[disabled]:opacity-50 " +
          "[&_svg]:pointer-events-none [&_svg]:shrink-0",
        variant === "destructive" && "text-destructive focus:bg-destructive/10 focus:text-destructive",
        inset && "pl-8",
        className,
      )}
      {...props}
    />
  ),
);
ContextMenuItem.displayName = "ContextMenuItem";
