// The keys page of the onboarding: the key form, a note on this edition of the application, and
// "Back" / "Complete Setup". The page keeps the three texts of the form's last report (all empty
// at first, and again whenever the page is shown anew); "Complete Setup" is enabled once one of
// them has a non-blank character, which takes a successful check.

import { useState } from "react";
import { Button, Card, DialogBody, DialogFooter } from "../../components";
import { EMPTY_KEY_RECORD, hasNoApiKeys, type KeyRecord } from "../../lib/keyChecks";
import { ApiKeysForm } from "../settings";

/** The project's source page, named in the note. */
export const SOURCE_PAGE = "https://github.com/tovrin-zaza/tovrin-zaza";

export interface ApiKeysStepProps {
  onBack: () => void;
  /** Receives the texts of the form's last report. */
  onComplete: (keys: KeyRecord) => void;
}

export function ApiKeysStep({ onBack, onComplete }: ApiKeysStepProps) {
  const [initial] = useState<KeyRecord>(() => ({ ...EMPTY_KEY_RECORD }));
  const [keys, setKeys] = useState<KeyRecord>(initial);
  return (
    <div data-view="ApiKeysStep" className="mx-auto flex min-h-0 w-full max-w-2xl flex-col gap-6">
      <DialogBody className="gap-6">
        <div className="flex flex-col gap-2 text-center">
          <h2 className="text-3xl font-bold tracking-tight">API Configuration</h2>
          <p className="text-lg text-muted-foreground">Add your API keys to start using Tovrin Zaza</p>
        </div>
        <Card className="gap-5 px-6">
          <ApiKeysForm initialValues={initial} onKeysChange={setKeys} />
          <div className="rounded-lg border bg-muted/50 p-4 text-sm">
            <p className="font-medium">Note</p>
            <p className="text-muted-foreground">
              This is the open-source version of Tovrin Zaza; its source is at{" "}
              <a href={SOURCE_PAGE} target="_blank" rel="noopener noreferrer" className="underline underline-offset-2">
                {SOURCE_PAGE}
              </a>
              .
            </p>
          </div>
        </Card>
      </DialogBody>
      <DialogFooter className="grid grid-cols-2 gap-4">
        <Button variant="outline" onClick={onBack}>
          Back
        </Button>
        <Button variant="default" disabled={hasNoApiKeys(keys)} onClick={() => onComplete(keys)}>
          Complete Setup
        </Button>
      </DialogFooter>
    </div>
  );
}
