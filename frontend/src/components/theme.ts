// The colour theme: a theme word (the settings' one, which the caller reads) applied as the class
// "dark" on the document root (the stylesheet's dark tokens apply under it). "dark" sets it; "system" follows the media
// query "(prefers-color-scheme: dark)" and keeps following it while the word stays "system";
// any other word (including "light") removes it.

import { useEffect } from "react";

export const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemIsDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

/** Whether `theme` shows the dark look now. */
export function isDarkTheme(theme: string): boolean {
  return theme === "dark" || (theme === "system" && systemIsDark());
}

/** Sets or removes the root's "dark" class for `theme`. */
export function applyThemeClass(theme: string): void {
  document.documentElement.classList.toggle("dark", isDarkTheme(theme));
}

/** While the calling view is shown, keeps the root's "dark" class in step with `theme`. */
export function useThemeClass(theme: string): void {
  useEffect(() => {
    applyThemeClass(theme);
    if (theme !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => applyThemeClass("system");
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [theme]);
}
