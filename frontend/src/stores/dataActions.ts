// The data store's action table: every write the views, dialogs and the send pipeline make to
// the conversation rows. See conversationActions.ts and directoryActions.ts for the rules.

import { conversationActions } from "./conversationActions";
import { directoryActions } from "./directoryActions";

export type { ToolCallRecord } from "./directoryActions";

export const dataActions = {
  ...conversationActions,
  ...directoryActions,
};
