// The root of the interface: runs the start sequence once per page load behind the loading
// screen, then shows the routes "/" (the main page) and "/archive" over the browser history,
// and has the page report itself ready (lib/pageReady.ts).

import { lazy, Suspense, useEffect, useState } from "react";
import { BrowserRouter, Navigate, Route, Routes } from "react-router";
import { loadMarkdown } from "../features/markdown";
import { logger } from "../lib/logger";
import { afterNextPaint, reportReadyOnce } from "../lib/pageReady";
import { uiStore } from "../stores/uiStore";
import { initializeApp } from "./initializeApp";
import { LoadingScreen } from "./LoadingScreen";
import { startAtRoot } from "./startAddress";
import { MainLayout } from "./MainLayout";

// The archive is not part of the first screen: its code loads when the route is first shown,
// over a blank page of the background colour, together with the Markdown renderer its
// messages are drawn with.
const ArchivePage = lazy(() =>
  Promise.all([import("../features/archive"), loadMarkdown()]).then(([m]) => ({ default: m.ArchivePage })),
);

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<MainLayout />} />
      <Route
        path="/archive"
        element={
          <Suspense fallback={<div className="h-screen w-full bg-background" />}>
            <ArchivePage />
          </Suspense>
        }
      />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

export function AppRoot() {
  const initialized = uiStore((s) => s.initialized);
  const loading = uiStore((s) => s.loading);
  const [starting, setStarting] = useState(true);

  useEffect(() => {
    const controller = new AbortController();
    if (initialized) {
      setStarting(false);
      return () => controller.abort();
    }
    setStarting(true);
    initializeApp(controller.signal)
      .catch((e: unknown) => {
        if (controller.signal.aborted) return;
        logger.error("Failed to initialize app:", e);
        uiStore.setState({ initialized: true, loading: false });
      })
      .finally(() => {
        if (!controller.signal.aborted) setStarting(false);
      });
    return () => controller.abort();
  }, [initialized]);

  // The shell hears once per page load when the real interface is drawn and takes input. The
  // Markdown renderer, when the start did not need it, loads once the interface is painted,
  // ahead of the first message a turn brings.
  const showingRoutes = !starting && !loading;
  useEffect(() => {
    if (!showingRoutes) return;
    reportReadyOnce();
    afterNextPaint(() => void loadMarkdown());
  }, [showingRoutes]);

  if (!showingRoutes) return <LoadingScreen />;
  // Before the router first reads the address (it reads it when it is created).
  startAtRoot();
  return (
    <BrowserRouter>
      <AppRoutes />
    </BrowserRouter>
  );
}
