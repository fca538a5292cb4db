// The settings dialog, and the API-key form the onboarding shares.
export { SettingsDialog } from "./SettingsDialog";
export { ApiKeysForm, type ApiKeysFormProps } from "./ApiKeysForm";
export { storeKeyTexts } from "./storeKeys";
