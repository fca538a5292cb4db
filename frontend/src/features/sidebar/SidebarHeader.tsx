// The sidebar's top row: the logo (the one way into the log viewer), the application's name
// and version, and the settings button.

import { Cog6ToothIcon } from "@heroicons/react/24/outline";
import { Button, appLogo } from "../../components";
import { sidebarActions } from "./sidebarActions";
import { APP_NAME, VERSION_LINE } from "./sidebarRules";

export function SidebarHeader() {
  return (
    <div data-view="SidebarHeader" className="flex items-center justify-between gap-2">
      <img
        src={appLogo}
        alt="Tovrin Zaza Logo"
        className="size-12 cursor-pointer rounded-[.25rem]"
        onClick={sidebarActions.openLogs}
      />
      <div className="min-w-0 flex-1">
        <div className="text-xl font-bold">{APP_NAME}</div>
        <div className="text-sm text-gray-500 dark:text-gray-400">{VERSION_LINE}</div>
      </div>
      <Button variant="ghost" size="icon" aria-label="Settings" onClick={sidebarActions.openSettings}>
        <Cog6ToothIcon className="size-5" />
      </Button>
    </div>
  );
}
