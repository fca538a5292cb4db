// The page of the route "/": fills the window, applies the colour theme, and shows the page
// grid with its dialogs and the toaster.

import { useThemeClass } from "../components";
import { useThemeSetting } from "../stores/themeSettings";
import { AppToaster } from "../components";
import { ModalHost } from "./ModalHost";

export function MainLayout() {
  useThemeClass(useThemeSetting());
  return (
    <div data-view="MainLayout" className="h-screen w-screen overflow-hidden">
      <ModalHost />
      <AppToaster position="top-right" />
    </div>
  );
}
