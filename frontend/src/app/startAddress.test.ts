// @vitest-environment jsdom
// The page's start address: the page file's address becomes "/", keeping its query and fragment
// and adding no history entry; every other address is the routes' business.
import { describe, expect, it } from "vitest";
import { startAtRoot } from "./startAddress";

describe("startAtRoot", () => {
  const cases: Array<[string, string]> = [
    ["/index.html", "/"],
    ["/index.html?x=1#part", "/?x=1#part"],
    ["/", "/"],
    ["/archive", "/archive"],
    ["/elsewhere/index.html", "/elsewhere/index.html"],
    ["/index.htm", "/index.htm"],
  ];
  it.each(cases)("%s starts as %s", (from, to) => {
    window.history.replaceState({ kept: true }, "", from);
    const entries = window.history.length;
    startAtRoot();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(to);
    expect(window.history.length).toBe(entries);
    expect(window.history.state).toEqual({ kept: true });
  });
});
