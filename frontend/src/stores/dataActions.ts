// The data store's action table: every write the views, dialogs and the chat turns make to the
// conversation rows. See conversationActions.ts, directoryActions.ts, docsRepoActions.ts and
// toolCallActions.ts for the rules.

import { conversationActions } from "./conversationActions";
import { directoryActions } from "./directoryActions";
import { docsRepoActions } from "./docsRepoActions";
import { toolCallActions } from "./toolCallActions";

export const dataActions = {
  ...conversationActions,
  ...directoryActions,
  ...docsRepoActions,
  ...toolCallActions,
};
