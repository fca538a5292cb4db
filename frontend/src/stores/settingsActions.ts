// The settings' action table: every change views and services make to the settings, gathered
// from the modules of each concept.

import { activeChatActions } from "./activeChat";
import { apiKeyActions } from "./apiKeys";
import { mcpServerActions } from "./mcpServers";
import { modelChoiceActions } from "./modelChoice";
import { themeActions } from "./themeSettings";

export const settingsActions = {
  ...themeActions,
  ...apiKeyActions,
  ...modelChoiceActions,
  ...activeChatActions,
  ...mcpServerActions,
};
