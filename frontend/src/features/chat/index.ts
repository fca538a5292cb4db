// The chat view: header, message list and input of the active chat.
export { ZazaArea } from "./ZazaArea";
