// The page entry: every store is created as this script loads (the persisted ones reading their
// records); the API keys are read from the credential store; then the root renders.
import React from "react";
import ReactDOM from "react-dom/client";
import "./index.css";
import { AppRoot } from "./app/AppRoot";
import { McpClientManager } from "./lib/mcpClientManager";
import { settingsActions } from "./stores/settingsStore";

McpClientManager.getInstance();
void settingsActions.loadApiKeys();

ReactDOM.createRoot(document.getElementById("root")!).render(
  <React.StrictMode>
    <AppRoot />
  </React.StrictMode>,
);
