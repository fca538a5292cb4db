// The chat input's model choice: the selected provider's logo and model key (or "Select
// Model"), opening the selector dialog, which exists only while open.

import { useState } from "react";
import { ChevronDown } from "lucide-react";
import { settingsStore } from "../../stores/settingsStore";
import { ModelSelectorDialog } from "./ModelSelectorDialog";
import { ProviderLogo } from "./ProviderLogo";

export function ModelSelectorButton() {
  const [open, setOpen] = useState(false);
  const selectedProvider = settingsStore((s) => s.selectedProvider);
  const selectedModel = settingsStore((s) => s.selectedModel);
  const label = selectedProvider && selectedModel ? selectedModel : "Select Model";
  return (
    <>
      <button
        type="button"
        data-view="ModelSelectorButton"
        onClick={() => setOpen(true)}
        className="inline-flex h-9 items-center gap-2 rounded-md bg-primary/10 px-3 text-sm hover:bg-primary/20"
      >
        <ProviderLogo provider={selectedProvider} />
        <span>{label}</span>
        <ChevronDown size={14} className="opacity-70" />
      </button>
      {open ? <ModelSelectorDialog isOpen onClose={() => setOpen(false)} /> : null}
    </>
  );
}
