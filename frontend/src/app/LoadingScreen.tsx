/** What the window shows while the start sequence runs (before any theme is applied). */
export function LoadingScreen() {
  return (
    <div data-view="LoadingScreen" className="flex h-screen w-full flex-col items-center justify-center gap-4 bg-background">
      <div className="size-12 animate-spin rounded-full border-4 border-transparent border-b-primary" aria-hidden="true" />
      <h2 className="text-xl font-semibold text-foreground">Loading application...</h2>
    </div>
  );
}
