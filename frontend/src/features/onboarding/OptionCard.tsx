// A full-width clickable card of the welcome page: an icon in a tinted box, a title over a
// description, and an arrow that slides in while the card is hovered.

import type { ReactNode } from "react";
import { ArrowRightIcon } from "@heroicons/react/24/outline";

export interface OptionCardProps {
  icon: ReactNode;
  title: string;
  description: string;
  onClick: () => void;
}

export function OptionCard({ icon, title, description, onClick }: OptionCardProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={
        "group w-full rounded-xl border px-5 py-6 text-left transition-all duration-300 " +
        "bg-gradient-to-br from-primary/10 to-primary/5 hover:from-primary/20 hover:to-primary/10 " +
        "dark:from-primary/20 dark:to-primary/10 dark:hover:from-primary/30 dark:hover:to-primary/20 " +
        "hover:scale-[1.02] hover:shadow-lg active:scale-[0.98] " +
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      }
    >
      <div className="flex items-center gap-4">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-md bg-primary/10 text-primary [&_svg]:size-5">{icon}</div>
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="font-semibold">{title}</span>
          <span className="text-sm text-muted-foreground">{description}</span>
        </div>
        <ArrowRightIcon
          aria-hidden="true"
          className="size-5 shrink-0 -translate-x-2 opacity-0 transition-all duration-300 group-hover:translate-x-0 group-hover:opacity-100"
        />
      </div>
    </button>
  );
}
