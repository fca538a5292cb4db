// What a model is offered and what it asks for: the tool definitions of a request and the
// result pair of a run tool. Shared by the providers, the MCP client and the turn service.

/** A tool as the models see it: name, description and JSON schema of its arguments. */
export interface ToolDefinition {
  name: string;
  description: string;
  parameters?: Record<string, unknown>;
}

/** What a tool call answers: exactly one of the two is set. */
export type ToolResultPair = [result: string | null, error: string | null];

/**
 * A tool call as a provider hands it over: the provider's call id (absent when it gives none),
 * the tool's name, and the parsed arguments (`{ _raw: text }` when the text did not parse).
 */
export interface ToolCallRecord {
  id?: string;
  name: string;
  arguments: unknown;
}
