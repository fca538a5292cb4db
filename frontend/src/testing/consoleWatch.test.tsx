// The watch of setup.ts: what a library writes to console.error or console.warn fails the test
// that caused it, unless the test declared it; what our own code writes does not.
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { expectConsoleWarning, takeConsoleFailure } from "./consoleWatch";
import { logger } from "../lib/logger";
import { quietConsole } from "./quietConsole";

quietConsole();
afterEach(cleanup);

// Lists without keys: React warns about each once, when it is first drawn.
function KeylessList({ items }: { items: string[] }) {
  return <ul>{items.map((item) => <li>{item}</li>)}</ul>;
}
function OtherKeylessList({ items }: { items: string[] }) {
  return <ol>{items.map((item) => <li>{item}</li>)}</ol>;
}

describe("framework warnings in a test's console", () => {
  it("a warning React writes fails the test, with its text", () => {
    render(<KeylessList items={["a", "b"]} />);
    // Taken here, so that the check after this test finds nothing left.
    expect(takeConsoleFailure()).toMatch(/1 framework warning\(s\)[\s\S]*console\.error: Warning: Each child in a list should have a unique "key" prop/);
  });

  it("a warning the test declares passes; a declared one that is not written fails", () => {
    expectConsoleWarning(/unique "key" prop/);
    render(<OtherKeylessList items={["c", "d"]} />);
    expect(takeConsoleFailure()).toBeNull();

    expectConsoleWarning(/never written/);
    expect(takeConsoleFailure()).toBe("expected a console warning matching /never written/, and none was written");
  });

  it("our own code's console output is no framework warning", () => {
    logger.error("Failed to load:", new Error("boom"));
    logger.warn("Request failed:", "timeout");
    console.error("a view's own report");
    expect(takeConsoleFailure()).toBeNull();
  });
});
