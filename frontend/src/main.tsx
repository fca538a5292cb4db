// The page entry: every store is created as this script loads (the persisted ones reading their
// records); the API keys are read from the credential store; then the root renders.
import React from "react";
import ReactDOM from "react-dom/client";
import "./index.css";
// The in-app log first: it installs the logger's sink before any other module can log.
import "./stores/logStore";
import { AppRoot } from "./app/AppRoot";
import { McpClientManager } from "./lib/mcp/McpClientManager";
import { settingsActions } from "./stores/settingsActions";

McpClientManager.getInstance();
void settingsActions.loadApiKeys();

ReactDOM.createRoot(document.getElementById("root")!).render(
  <React.StrictMode>
    <AppRoot />
  </React.StrictMode>,
);
