// The first-start onboarding dialog.
export { OnboardingDialog } from "./OnboardingDialog";
