// "Select AI Model": every provider of the catalogue in force, in the catalogue's order, each
// with its models. Opening starts one catalogue refresh (not waited for); a fetched catalogue
// replaces the list when it arrives. A model of a provider without a key is refused with a
// toast and the dialog stays; any other choice is stored and closes the dialog.

import { useEffect } from "react";
import { toast } from "sonner";
import { Button, Dialog, DialogBody, DialogContent, DialogHeader, DialogTitle, joinClassNames } from "../../components";
import { modelsStore } from "../../stores/modelsStore";
import { settingsActions } from "../../stores/settingsActions";
import { settingsStore } from "../../stores/settingsStore";
import { ProviderLogo } from "./ProviderLogo";
import { contextThousands, hasKey, missingKeyText } from "./modelChoice";

export function ModelSelectorDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const models = modelsStore((s) => s.models);
  const isLoading = modelsStore((s) => s.isLoading);
  const selectedProvider = settingsStore((s) => s.selectedProvider);
  const selectedModel = settingsStore((s) => s.selectedModel);

  useEffect(() => {
    void modelsStore.getState().fetchModels();
  }, []);

  const choose = (provider: string, modelKey: string) => {
    if (!hasKey(settingsStore.getState().apiKeys, provider)) {
      toast.error(missingKeyText(provider));
      return;
    }
    settingsActions.setSelectedProviderAndModel(provider, modelKey);
    onClose();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent data-view="ModelSelectorDialog" className="sm:max-w-[28rem]">
        <DialogHeader>
          <DialogTitle>Select AI Model</DialogTitle>
        </DialogHeader>
        <DialogBody>
          {isLoading ? <div className="flex h-32 items-center justify-center text-sm text-muted-foreground">Loading models...</div> : null}
          <div className="flex flex-col gap-4">
            {Object.entries(models.providers).map(([provider, entry]) => (
              <section key={provider} data-provider={provider} className="flex flex-col gap-2">
                <h3 className="text-sm font-semibold capitalize text-muted-foreground">{provider}</h3>
                {Object.entries(entry.models).map(([modelKey, model]) => (
                  <Button
                    key={modelKey}
                    variant="outline"
                    data-model={modelKey}
                    onClick={() => choose(provider, modelKey)}
                    className={joinClassNames(
                      "h-auto justify-start py-2 text-left",
                      provider === selectedProvider && modelKey === selectedModel && "border-primary",
                    )}
                  >
                    <ProviderLogo provider={provider} />
                    <span className="flex flex-col items-start">
                      <span>{modelKey}</span>
                      <span className="text-xs text-muted-foreground">{`Context: ${contextThousands(model.context_window)}k tokens`}</span>
                    </span>
                  </Button>
                ))}
              </section>
            ))}
          </div>
        </DialogBody>
      </DialogContent>
    </Dialog>
  );
}
