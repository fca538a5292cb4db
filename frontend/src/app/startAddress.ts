// The page's address at its start. The shell opens the page at its file's address
// ("/index.html"), which no route names, so the routes would first render a redirect to "/"
// and draw the main page only in a later task, after a frame with nothing in it. Replacing the
// address with "/" (query and fragment kept, no history entry added) before the router reads it
// lets the first render of the routes draw the main page. Any other address is left to the
// routes, which send an unknown one to "/" as before.

export const PAGE_FILE_PATH = "/index.html";

/** Replaces the page file's address with "/"; any other address stays. */
export function startAtRoot(): void {
  if (window.location.pathname !== PAGE_FILE_PATH) return;
  window.history.replaceState(window.history.state, "", "/" + window.location.search + window.location.hash);
}
