import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { CommandArgs } from "./backend";
import { eventually } from "../testing/wait";

// Each test loads the module afresh: the report is made once per page load.
async function freshModules(transport: (cmd: string, args: CommandArgs) => Promise<unknown>) {
  vi.resetModules();
  const backend = await import("./backend");
  backend.setInvokeTransport(transport);
  const pageReady = await import("./pageReady");
  const logger = await import("./logger");
  return { backend, pageReady, logger };
}

let restore: (() => void) | null = null;
beforeEach(() => {
  restore = null;
});
afterEach(() => restore?.());

it("reports once per page load, input usable no earlier than the interface was drawn", async () => {
  const calls: { cmd: string; args: CommandArgs }[] = [];
  const { backend, pageReady } = await freshModules(async (cmd, args) => {
    calls.push({ cmd, args });
    return null;
  });
  restore = () => backend.setInvokeTransport(null);
  pageReady.reportReadyOnce();
  pageReady.reportReadyOnce();
  await eventually(() => expect(calls).toHaveLength(1));
  const { cmd, args } = calls[0];
  expect(cmd).toBe("plugin:page|ready");
  expect(Object.keys(args).sort()).toEqual(["drawnMs", "timeOriginMs", "usableMs"]);
  expect(args.usableMs as number).toBeGreaterThanOrEqual(args.drawnMs as number);
  expect(args.timeOriginMs).toBe(performance.timeOrigin);
  pageReady.reportReadyOnce();
  await new Promise((r) => setTimeout(r, 50));
  expect(calls).toHaveLength(1);
});

it("a report the shell refuses is noted at debug level and troubles nobody", async () => {
  const { backend, pageReady, logger } = await freshModules(async () => {
    throw "plug-in page is not registered";
  });
  const entries: [string, string][] = [];
  logger.setLogSink((level, message) => entries.push([level, message()]));
  vi.spyOn(console, "debug").mockImplementation(() => {});
  restore = () => {
    backend.setInvokeTransport(null);
    logger.setLogSink(null);
    vi.restoreAllMocks();
  };
  pageReady.reportReadyOnce();
  await eventually(() =>
    expect(entries).toEqual([["debug", `The page's ready report was not delivered: ["plug-in page is not registered"]`]]),
  );
});
