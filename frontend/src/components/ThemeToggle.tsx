import { ComputerDesktopIcon, MoonIcon, SunIcon } from "@heroicons/react/24/outline";
import { joinClassNames } from "./joinClassNames";

const CHOICES = [
  { theme: "light", label: "Light mode", Icon: SunIcon },
  { theme: "dark", label: "Dark mode", Icon: MoonIcon },
  { theme: "system", label: "System theme", Icon: ComputerDesktopIcon },
] as const;

/** Three buttons choosing the light, dark or system theme; the current one (`value`) is filled. */
export function ThemeToggle({ value, onChange, className }: { value: string; onChange: (theme: string) => void; className?: string }) {
  const current = value;
  return (
    <div className={joinClassNames("flex items-center gap-2", className)}>
      {CHOICES.map(({ theme, label, Icon }) => (
        <button
          key={theme}
          type="button"
          aria-label={label}
          aria-pressed={current === theme}
          onClick={() => onChange(theme)}
          className={joinClassNames(
            "rounded-md p-2 transition-colors",
            current === theme ? "bg-primary text-primary-foreground" : "bg-card text-card-foreground",
          )}
        >
          <Icon className="size-5" aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}
