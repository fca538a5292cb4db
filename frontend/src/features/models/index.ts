// The model selector: the button in the chat input and its dialog.
export { ModelSelectorButton } from "./ModelSelectorButton";
