// The page entry: every store is created as this script loads (the persisted ones reading their
// records); the API keys are read from the credential store; then the root renders.
// The responsiveness watch first, so that it sees the page's first frame and first press.
import "./app/watchStart";
import React from "react";
import { flushSync } from "react-dom";
import ReactDOM from "react-dom/client";
import "./index.css";
// The in-app log first: it installs the logger's sink before any other module can log.
import "./stores/logStore";
import { AppRoot } from "./app/AppRoot";
import { McpClientManager } from "./lib/mcp/McpClientManager";
import { settingsActions } from "./stores/settingsActions";

McpClientManager.getInstance();
void settingsActions.loadApiKeys();

// Rendered at once rather than in a later task: the loading screen is in the page's first
// frame, and the start sequence (begun by the root's first effects) sends its first commands
// while that frame is drawn.
const root = ReactDOM.createRoot(document.getElementById("root")!);
flushSync(() => {
  root.render(
    <React.StrictMode>
      <AppRoot />
    </React.StrictMode>,
  );
});
