// The first-run dialog, mounted for the whole life of the page and shown while
// `onboardingModalOpen` is set (the start sequence sets it when no key is stored). It cannot be
// dismissed before it is completed: requests to close (Escape, a press outside) are ignored
// until the step is "completed".
//
// Steps: "welcome" (WelcomeStep) → "local_only" (ApiKeysStep) ⇄ "welcome"; "Complete Setup"
// stores the non-empty key texts (openai, anthropic, gemini, in this order, untrimmed) and then
// completes the onboarding, which closes it and selects the first keyed provider's first model.

import { Dialog, DialogContent, DialogHeader, DialogTitle, appLogo } from "../../components";
import type { KeyRecord } from "../../lib/keyChecks";
import { uiActions, uiStore } from "../../stores/uiStore";
import { storeKeyTexts } from "../settings";
import { ApiKeysStep } from "./ApiKeysStep";
import { WelcomeStep } from "./WelcomeStep";

function requestOpen(open: boolean): void {
  if (open) uiActions.setOnboardingModalOpen(true);
  else if (uiStore.getState().onboardingStep === "completed") uiActions.setOnboardingModalOpen(false);
}

function complete(keys: KeyRecord): void {
  storeKeyTexts(keys);
  uiActions.completeOnboarding();
}

export function OnboardingDialog() {
  const open = uiStore((s) => s.onboardingModalOpen);
  const step = uiStore((s) => s.onboardingStep);
  return (
    <Dialog open={open} onOpenChange={requestOpen}>
      <DialogContent data-view="OnboardingDialog" disableClose className="sm:max-w-[550px]">
        <DialogHeader className="items-center sm:text-center">
          <DialogTitle className="sr-only">Tovrin Zaza setup</DialogTitle>
          <div className="flex size-12 items-center justify-center rounded-full bg-primary">
            <img src={appLogo} alt="tovrin logo" className="size-9" />
          </div>
        </DialogHeader>
        {step === "welcome" && <WelcomeStep onNext={(next) => uiActions.setOnboardingStep(next)} />}
        {step === "local_only" && <ApiKeysStep onBack={() => uiActions.setOnboardingStep("welcome")} onComplete={complete} />}
      </DialogContent>
    </Dialog>
  );
}
