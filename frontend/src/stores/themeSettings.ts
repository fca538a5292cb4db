// The colour theme setting: its hook for views and its one action. The root's "dark" class is
// applied by the interface kit (components/theme.ts) from the word read here.

import { settingsStore } from "./settingsStore";

/** The current theme word. */
export function useThemeSetting(): string {
  return settingsStore((s) => s.theme);
}

export const themeActions = {
  setTheme(theme: string): void {
    settingsStore.setState({ theme });
  },
};
