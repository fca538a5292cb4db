// Spies on the toasts a test expects to be shown: sonner's success, error and info calls,
// recorded and drawing nothing. Call it in a `beforeEach`; the spies are new each time.

import { vi } from "vitest";
import { toast } from "sonner";

export interface ToastSpies {
  success: ReturnType<typeof vi.fn>;
  error: ReturnType<typeof vi.fn>;
  info: ReturnType<typeof vi.fn>;
}

export function spyOnToasts(): ToastSpies {
  return {
    success: vi.spyOn(toast, "success").mockImplementation(() => 0) as never,
    error: vi.spyOn(toast, "error").mockImplementation(() => 0) as never,
    info: vi.spyOn(toast, "info").mockImplementation(() => 0) as never,
  };
}
