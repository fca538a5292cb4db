// PLACEHOLDER: the first-run dialog. It opens and closes itself from `onboardingModalOpen` and
// cannot be dismissed; its steps are not built yet.

import { Dialog, DialogContent, DialogTitle } from "../../components";
import { uiStore } from "../../stores/uiStore";

export function OnboardingDialog() {
  const open = uiStore((s) => s.onboardingModalOpen);
  return (
    <Dialog open={open}>
      <DialogContent data-view="OnboardingDialog" disableClose className="sm:max-w-[550px]">
        <DialogTitle className="text-center text-3xl font-bold tracking-tight">Welcome to Tovrin Zaza</DialogTitle>
      </DialogContent>
    </Dialog>
  );
}
