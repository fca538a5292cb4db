import { describe, expect, it } from "vitest";
import { projectInitials, startsExpanded, zazaInitial } from "./sidebarRules";

describe("avatar letters", () => {
  it.each([
    ["New Project", "NP"],
    ["backend", "B"],
    ["one two three", "OT"],
    ["alpha  beta", "AB"],
    [" leading", "L"],
    ["trailing ", "T"],
    ["", ""],
    ["😀 smile", "😀S"],
  ])("project %j gives %j", (name, initials) => {
    expect(projectInitials(name)).toBe(initials);
  });

  it.each([
    ["personal", "P"],
    ["", ""],
    ["ärger", "Ä"],
  ])("chat %j gives %j", (name, initial) => {
    expect(zazaInitial(name)).toBe(initial);
  });
});

describe("a project starts expanded", () => {
  const chats = [{ id: "a" }, { id: "b" }];
  it.each([
    ["b", true],
    ["c", false],
    [null, false],
  ] as const)("with the active chat %j: %j", (active, expanded) => {
    expect(startsExpanded(chats, active)).toBe(expanded);
  });
});
