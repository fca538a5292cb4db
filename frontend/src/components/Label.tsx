import { forwardRef, type ComponentPropsWithoutRef, type ComponentRef } from "react";
import * as LabelPrimitive from "@radix-ui/react-label";
import { joinClassNames } from "./joinClassNames";

export const Label = forwardRef<ComponentRef<typeof LabelPrimitive.Root>, ComponentPropsWithoutRef<typeof LabelPrimitive.Root>>(
  ({ className, ...props }, ref) => (
    <LabelPrimitive.Root
      ref={ref}
      data-slot="label"
      className={joinClassNames(
        "flex items-center gap-2 text-sm font-medium leading-none select-none " +
          "group-data-[disabled=true]:pointer-events-none group-data-[disabled=true]:opacity-50 peer-disabled:cursor-not-allowed peer-disabled:opacity-50",
        className,
      )}
      {...props}
    />
  ),
);
Label.displayName = "Label";
