// The "Settings" dialog: the colour theme (applied at once) and the API keys. It is created
// afresh each time `settingsModalOpen` turns true, so it always starts from the stored keys.
//
// Keys: the dialog holds a pending record, first the stored keys, replaced whole by each record
// the key form reports (after a successful check). "Save changes" stores every non-empty text
// of the pending record through the settings store (which keeps them in the credential store);
// an empty text never removes a stored key. Cancel, Escape, a press outside and the close
// control store nothing.

import { useState } from "react";
import {
  Button,
  Dialog,
  DialogBody,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  ThemeToggle,
} from "../../components";
import type { KeyRecord } from "../../lib/keyChecks";
import { settingsStore } from "../../stores/settingsStore";
import { themeActions, useThemeSetting } from "../../stores/themeSettings";
import { uiActions } from "../../stores/uiStore";
import { ApiKeysForm } from "./ApiKeysForm";
import { storeKeyTexts } from "./storeKeys";

function storedKeys(): KeyRecord {
  const keys = settingsStore.getState().apiKeys;
  return { anthropic: keys.anthropic ?? "", openai: keys.openai ?? "", gemini: keys.gemini ?? "" };
}

export function SettingsDialog({ isOpen }: { isOpen: boolean }) {
  const theme = useThemeSetting();
  const [initial] = useState(storedKeys);
  const [pending, setPending] = useState<KeyRecord>(initial);
  const close = () => uiActions.setSettingsModalOpen(false);
  const save = () => {
    storeKeyTexts(pending);
    close();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogContent data-view="SettingsDialog" aria-describedby="settings-description" className="sm:max-w-[500px]">
        <DialogHeader>
          <DialogTitle>Settings</DialogTitle>
          <DialogDescription id="settings-description">Configure your application preferences and API keys</DialogDescription>
        </DialogHeader>
        <DialogBody>
          <section aria-labelledby="settings-appearance" className="flex flex-col gap-3">
            <h3 id="settings-appearance" className="text-base font-medium">
              Appearance
            </h3>
            <p className="text-sm text-muted-foreground">Choose your preferred theme for the application</p>
            <ThemeToggle value={theme} onChange={themeActions.setTheme} className="justify-center" />
          </section>
          <hr className="border-border" />
          <section aria-labelledby="settings-api-keys" className="flex flex-col gap-3">
            <h3 id="settings-api-keys" className="text-base font-medium">
              API Keys
            </h3>
            <ApiKeysForm initialValues={initial} onKeysChange={setPending} />
          </section>
        </DialogBody>
        <DialogFooter>
          <Button variant="outline" onClick={close}>
            Cancel
          </Button>
          <Button onClick={save}>Save changes</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
