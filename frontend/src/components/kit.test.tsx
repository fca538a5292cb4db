import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef, useState } from "react";
import { avatarGradient, avatarGradientIndex, AVATAR_GRADIENTS, nameHash } from "./avatarGradient";
import { baseName } from "./baseName";
import { joinClassNames } from "./joinClassNames";
import { applyThemeClass, useThemeClass } from "./theme";
import { Modal, ModalBody } from "./Modal";
import { Dialog, DialogClose, DialogContent, DialogDescription, DialogOverlay, DialogPortal, DialogTitle } from "./Dialog";
import { ContextMenu, ContextMenuTrigger } from "./ContextMenu";
import { Label } from "./Label";
import { ThemeToggle } from "./ThemeToggle";
import { Button } from "./Button";
import { settingsStore } from "../stores/settingsStore";
import { themeActions, useThemeSetting } from "../stores/themeSettings";

afterEach(cleanup);

describe("joinClassNames", () => {
  it.each([
    [["a", "b"], "a b"],
    [["a", 0, false, null, undefined, "", "b"], "a b"],
    [[["a", ["b"]], { c: true, d: false, e: 1 }], "a b c e"],
    [[7, "x"], "7 x"],
    [["p-2 text-sm", "p-4"], "text-sm p-4"],
    [["bg-primary hover:bg-primary/90", "bg-card"], "hover:bg-primary/90 bg-card"],
    [["px-2 py-1", "p-3"], "p-3"],
  ])("%j gives %j", (parts, expected) => {
    expect(joinClassNames(...(parts as Parameters<typeof joinClassNames>))).toBe(expected);
  });
});

describe("avatarGradient", () => {
  it.each([
    ["", 0, 0],
    ["Personal", 507808352, 2],
    ["Untitled", 77694213, 3],
    ["New Project", 4150669401, 3],
    ["New Zaza", -2911956146, 2],
  ])("%j hashes to %d, gradient %d", (name, hash, index) => {
    expect(nameHash(name)).toBe(hash);
    expect(avatarGradientIndex(name)).toBe(index);
    expect(avatarGradient(name)).toBe(AVATAR_GRADIENTS[index]);
  });

  it("hashes UTF-16 code units, two for a character outside the basic plane", () => {
    expect(nameHash("é")).toBe(0xe9);
    expect(nameHash("😀")).toBe(0xde00 + 31 * 0xd83d);
    expect(avatarGradient("")).toContain("from-indigo-500 to-purple-500");
  });

  it("keeps every step exact past 32 bits (a wrapping sum gets long names wrong)", () => {
    let hash = 0;
    const name = "Projekt für Übersetzungen 2026";
    for (const unit of Array.from({ length: name.length }, (_, i) => name.charCodeAt(i))) {
      hash = Number(BigInt(unit) + (BigInt.asIntN(32, BigInt.asIntN(32, BigInt(hash)) << 5n) - BigInt(hash)));
    }
    expect(nameHash(name)).toBe(hash);
  });
});

describe("baseName", () => {
  it.each([
    ["/home/ana/src/util.ts", "util.ts"],
    ["util.ts", "util.ts"],
    ["src/", "src/"],
    ["/", "/"],
    ["", ""],
    ["a\\b.txt", "a\\b.txt"],
    ["/x/.env", ".env"],
  ])("%j gives %j", (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });
});

/** A matchMedia whose "(prefers-color-scheme: dark)" answer the test flips. */
function fakeColorScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const state = { dark };
  vi.stubGlobal("matchMedia", (query: string) => ({
    get matches() {
      return query === "(prefers-color-scheme: dark)" && state.dark;
    },
    media: query,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  }));
  return {
    set(next: boolean) {
      state.dark = next;
      for (const l of [...listeners]) l();
    },
    listeners,
  };
}

function ThemedView() {
  const theme = useThemeSetting();
  useThemeClass(theme);
  return <ThemeToggle value={theme} onChange={themeActions.setTheme} />;
}

describe("theme", () => {
  const root = document.documentElement;
  beforeEach(() => root.classList.remove("dark"));
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    ["system", false, false],
    ["sepia", true, false],
  ])("%s with a dark system %s gives dark %s", (theme, systemDark, dark) => {
    fakeColorScheme(systemDark);
    applyThemeClass(theme);
    expect(root.classList.contains("dark")).toBe(dark);
  });

  it("follows the system while the word is system, and stops once the user picks light", () => {
    const scheme = fakeColorScheme(false);
    settingsStore.setState({ theme: "system" });
    render(<ThemedView />);
    expect(root.classList.contains("dark")).toBe(false);
    act(() => scheme.set(true));
    expect(root.classList.contains("dark")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Light mode" }));
    expect(settingsStore.getState().theme).toBe("light");
    expect(root.classList.contains("dark")).toBe(false);
    act(() => scheme.set(true));
    expect(root.classList.contains("dark")).toBe(false);
    expect(scheme.listeners.size).toBe(0);
    expect(screen.getByRole("button", { name: "Light mode" }).className).toContain("bg-primary");
    expect(screen.getByRole("button", { name: "Dark mode" }).className).toContain("bg-card");
  });
});

describe("Modal", () => {
  function Harness({ onKey }: { onKey?: (key: string) => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>open</button>
        <span data-testid="state">{open ? "open" : "closed"}</span>
        <Modal open={open} onOpenChange={setOpen}>
          <ModalBody onKeyDown={(e) => onKey?.(e.key)}>
            <p>inside</p>
          </ModalBody>
        </Modal>
      </>
    );
  }

  it("closes on Escape anywhere only while open, on a backdrop click, never on a click inside", () => {
    const keys: string[] = [];
    render(<Harness onKey={(k) => keys.push(k)} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByTestId("state").textContent).toBe("closed");

    fireEvent.click(screen.getByText("open"));
    expect(document.body.style.overflow).toBe("hidden");
    const backdrop = screen.getByRole("dialog");
    expect(backdrop.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement?.textContent).toBe("inside");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(keys).toEqual(["ArrowDown"]);
    fireEvent.click(screen.getByText("inside"));
    expect(screen.getByTestId("state").textContent).toBe("open");
    fireEvent.click(backdrop);
    expect(screen.getByTestId("state").textContent).toBe("closed");
    expect(document.body.style.overflow).toBe("");

    fireEvent.click(screen.getByText("open"));
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByTestId("state").textContent).toBe("closed");
  });
});

describe("Dialog", () => {
  it("shows a close control unless disableClose; Escape still asks to close", () => {
    const asked: boolean[] = [];
    const { rerender } = render(
      <Dialog open onOpenChange={(o) => asked.push(o)}>
        <DialogContent>
          <DialogTitle>Edit Project</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(asked).toEqual([false]);
    rerender(
      <Dialog open onOpenChange={(o) => asked.push(o)}>
        <DialogContent disableClose>
          <DialogTitle>Edit Project</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(asked).toEqual([false, false]);
    expect(document.querySelector('[data-slot="dialog-content"]')).not.toBeNull();
  });

  // Opening writes no framework warning (the watch in setup.ts fails the test otherwise): the
  // portal hands its children refs, to see their nodes while they animate out.
  it("each part passes a ref on to its element, the overlay under the portal too", () => {
    const overlay = createRef<HTMLDivElement>();
    const content = createRef<HTMLDivElement>();
    const title = createRef<HTMLHeadingElement>();
    const description = createRef<HTMLParagraphElement>();
    const close = createRef<HTMLButtonElement>();
    const label = createRef<HTMLLabelElement>();
    const trigger = createRef<HTMLSpanElement>();
    render(
      <>
        <Dialog open>
          <DialogPortal>
            <DialogOverlay ref={overlay} className="own-overlay" />
          </DialogPortal>
          <DialogContent ref={content}>
            <DialogTitle ref={title}>Edit Project</DialogTitle>
            <DialogDescription ref={description}>Name and instructions</DialogDescription>
            <DialogClose ref={close}>Done</DialogClose>
          </DialogContent>
        </Dialog>
        <Label ref={label}>Name</Label>
        <ContextMenu>
          <ContextMenuTrigger ref={trigger}>row</ContextMenuTrigger>
        </ContextMenu>
      </>,
    );
    expect(overlay.current?.className).toContain("own-overlay");
    expect(content.current?.dataset.slot).toBe("dialog-content");
    expect(title.current?.textContent).toBe("Edit Project");
    expect(description.current?.textContent).toBe("Name and instructions");
    expect(close.current?.textContent).toBe("Done");
    expect(label.current?.textContent).toBe("Name");
    expect(trigger.current?.textContent).toBe("row");
  });

  it("lets the caller's classes override the defaults", () => {
    render(<Button variant="outline" size="sm" className="h-12">Go</Button>);
    const b = screen.getByRole("button", { name: "Go" });
    expect(b.className).toContain("h-12");
    expect(b.className).not.toContain("h-9");
    expect(b.className).toContain("border-input");
  });
});
