// The model selector: the catalogue grouped by provider in its order with context windows in
// thousands, the refusal for a provider without a key, and a catalogue refresh per opening.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { Toaster, toast } from "sonner";
import { quietConsole } from "../../testing/quietConsole";
import { builtInCatalogue } from "../../lib/catalogue";
import { modelsStore } from "../../stores/modelsStore";
import { settingsStore } from "../../stores/settingsStore";
import { ModelSelectorButton } from "./ModelSelectorButton";
import { contextThousands } from "./modelChoice";

quietConsole();

const fetchModels = vi.fn(async () => {});

beforeEach(() => {
  fetchModels.mockClear();
  modelsStore.setState({ models: builtInCatalogue, isLoading: false, fetchModels });
  settingsStore.setState({ apiKeys: { anthropic: "sk-ant-test" }, selectedProvider: "anthropic", selectedModel: "claude-3-5-haiku" });
});

afterEach(() => {
  act(() => {
    toast.dismiss();
  });
  cleanup();
});

function show() {
  render(
    <>
      <ModelSelectorButton />
      <Toaster />
    </>,
  );
}

function openDialog() {
  fireEvent.click(screen.getByText(settingsStore.getState().selectedModel || "Select Model"));
  return screen.getByRole("dialog");
}

describe("model selector", () => {
  it.each([
    [128000, 128],
    [200000, 200],
    [1048576, 1049],
    [1500, 2],
    [1499, 1],
  ])("%i tokens read as %ik", (tokens, k) => {
    expect(contextThousands(tokens)).toBe(k);
  });

  it("lists providers and models in catalogue order with their context windows", () => {
    show();
    const dialog = openDialog();
    expect(within(dialog).getByText("Select AI Model")).toBeDefined();
    const providers = [...dialog.querySelectorAll("[data-provider]")].map((s) => s.getAttribute("data-provider"));
    expect(providers).toEqual(Object.keys(builtInCatalogue.providers));
    const openai = dialog.querySelector('[data-provider="openai"]')!;
    expect([...openai.querySelectorAll("[data-model]")].map((b) => b.getAttribute("data-model"))).toEqual(
      Object.keys(builtInCatalogue.providers.openai.models),
    );
    expect(openai.querySelector('[data-model="gpt-4o"]')!.textContent).toContain("Context: 128k tokens");
    expect(openai.querySelector('[data-model="o3-mini"]')!.textContent).toContain("Context: 200k tokens");
    for (const b of dialog.querySelectorAll('[data-provider="gemini"] [data-model]')) expect(b.textContent).toContain("Context: 1049k tokens");
    expect(dialog.querySelector('[data-model="claude-3-5-haiku"]')!.className).toContain("border-primary");
  });

  it("refuses a model of a provider without a key and keeps the dialog and the choice", async () => {
    show();
    const dialog = openDialog();
    fireEvent.click(dialog.querySelector('[data-model="gpt-4o"]')!);
    await screen.findByText("Please set your openai API key in settings");
    expect(screen.getByRole("dialog")).toBeDefined();
    expect(settingsStore.getState()).toMatchObject({ selectedProvider: "anthropic", selectedModel: "claude-3-5-haiku" });
  });

  it("takes a model of a keyed provider and closes", () => {
    show();
    fireEvent.click(openDialog().querySelector('[data-model="claude-3-7-sonnet"]')!);
    expect(settingsStore.getState()).toMatchObject({ selectedProvider: "anthropic", selectedModel: "claude-3-7-sonnet" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("claude-3-7-sonnet")).toBeDefined();
  });

  it("refreshes the catalogue on every opening and shows an unknown provider without a logo", () => {
    modelsStore.setState({
      isLoading: true,
      models: { ...builtInCatalogue, providers: { mistral: { link: "", models: { small: { name: "s", context_window: 32000, max_output_tokens: 1 } } } } },
    });
    show();
    const dialog = openDialog();
    expect(within(dialog).getByText("Loading models...")).toBeDefined();
    const button = dialog.querySelector('[data-model="small"]')!;
    expect(button.querySelector('[role="img"]')).toBeNull();
    fireEvent.keyDown(dialog, { key: "Escape" });
    openDialog();
    expect(fetchModels).toHaveBeenCalledTimes(2);
    expect(fetchModels).toHaveBeenCalledWith();
  });

  it("reads Select Model without a choice and shows no logo without a provider", () => {
    settingsStore.setState({ selectedProvider: "", selectedModel: "" });
    show();
    const button = screen.getByText("Select Model").closest("button")!;
    expect(button.querySelector('[role="img"]')).toBeNull();
  });
});
