// The network addresses the front end talks to: the three model providers' base addresses and
// the model catalogue's address (the full address of the document, "/ai.json" included).
//
// Each has a public default. The shell may override them for the page (tests point them at
// loopback fakes): at document start it publishes, frozen,
//   window.__TZ_ENDPOINTS__ = {"openai": "…", "anthropic": "…", "gemini": "…", "catalogue": "…"}
// from its environment. A member that is missing, not text or empty keeps its default. This
// module is the one reader of that global and holds the result for the page's life: the
// providers and the catalogue refresh read `currentEndpoints()`. Tests move single addresses
// with `setEndpoints`.

export interface Endpoints {
  /** Base address of the OpenAI API, e.g. "https://api.openai.com/v1". */
  openai: string;
  /** Base address of the Anthropic API, without "/v1". */
  anthropic: string;
  /** Base address of the Gemini API, without "/v1beta". */
  gemini: string;
  /** Address of the model catalogue document. */
  catalogue: string;
}

export const DEFAULT_ENDPOINTS: Readonly<Endpoints> = Object.freeze({
  openai: "https://api.openai.com/v1",
  anthropic: "https://api.anthropic.com",
  gemini: "https://generativelanguage.googleapis.com",
  catalogue: "https://models.tovrin.app/ai.json",
});

declare global {
  interface Window {
    __TZ_ENDPOINTS__?: unknown;
  }
}

/** The defaults with every usable override of `published` (the shell's global) applied. */
export function endpointsFrom(published: unknown): Endpoints {
  const out: Endpoints = { ...DEFAULT_ENDPOINTS };
  if (published === null || typeof published !== "object") return out;
  const given = published as Record<string, unknown>;
  for (const name of Object.keys(DEFAULT_ENDPOINTS) as (keyof Endpoints)[]) {
    const v = given[name];
    if (typeof v === "string" && v.trim() !== "") out[name] = v.trim();
  }
  return out;
}

/** The endpoints in force for this page. */
export function readEndpoints(): Endpoints {
  return endpointsFrom(typeof window === "undefined" ? undefined : window.__TZ_ENDPOINTS__);
}

let current: Endpoints | null = null;

/** The endpoints in force: read once from the shell's global, then as `setEndpoints` left them. */
export function currentEndpoints(): Endpoints {
  if (current === null) current = readEndpoints();
  return current;
}

/** Replaces the given addresses for the rest of the page's life (tests). */
export function setEndpoints(changes: Partial<Endpoints>): void {
  current = { ...currentEndpoints(), ...changes };
}
