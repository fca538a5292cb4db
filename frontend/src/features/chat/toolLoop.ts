// The tool-call loop: the tools offered in every turn, the run of each call the model makes
// (recorded as a `message_tools` row of the reply that made it), and the next turn once every
// call of a reply has settled. Two kinds of tools: one documentation search per documentation
// repository (answered by the back end's `search_repository_content`) and the tools of the
// user's MCP servers (answered through the MCP client manager). The loop ends with the first
// reply that completes without tool calls, or with a failure; the chat's sending flag stays set
// until then.

import { errorText, invoke } from "../../lib/backend";
import { logger } from "../../lib/logger";
import { McpClientManager } from "../../lib/mcp/McpClientManager";
import type { ToolCall, ToolDefinition } from "../../lib/providers/contract";
import { dataActions } from "../../stores/dataActions";
import { dataStore } from "../../stores/dataStore";
import type { DocsRepo } from "../../types/rows";
import { clearSendingFlag, prepareTurn, replyErrorHandler, resolveTurnModel, startTurn, type PreparedTurn } from "./sendPipeline";

export const DOCS_TOOL_PREFIX = "search_docs_";

/** The documentation tool's name of a repository: the prefix and the id with "_" for "-". */
export function docsToolName(repoId: string): string {
  return DOCS_TOOL_PREFIX + repoId.replaceAll("-", "_");
}

/** "owner/name" of a repository address: its last two "/" segments, without a trailing ".git". */
export function repoSlugFromUrl(url: string): string {
  const parts = url.split("/");
  const name = (parts[parts.length - 1] ?? "").replace(/\.git$/, "");
  return `${parts[parts.length - 2] ?? ""}/${name}`;
}

function docsTool(repo: DocsRepo): ToolDefinition {
  return {
    name: docsToolName(repo.id),
    description:
      `Search within latest and up to date documentation in ${repo.url} repository. ` +
      `Use this tool only when you need to look up information from ${repoSlugFromUrl(repo.url)} docs repository.`,
    parameters: {
      type: "object",
      properties: {
        query: {
          type: "string",
          description:
            "search query for full-text search (not a semantic search). Use short keywords (1-3 words) to get results from the documentation.",
        },
      },
      required: ["query"],
    },
  };
}

/** The tools of the next request: the documentation tools, then every MCP server's tools. */
export function buildToolList(): ToolDefinition[] {
  const docs = Object.values(dataStore.getState().docsRepos).map(docsTool);
  const mcp = McpClientManager.getInstance().getAllTools();
  return [...docs, ...mcp];
}

type ResultPair = [string | null, string | null];

/** The documentation route: the repository's search with the call's `query`. */
export async function executeSearchDocsTool(name: string, args: unknown): Promise<ResultPair> {
  const repoId = name.slice(DOCS_TOOL_PREFIX.length).replaceAll("_", "-");
  const query = args && typeof args === "object" ? (args as { query?: unknown }).query : undefined;
  try {
    const hits = await invoke<unknown>("search_repository_content", { repoId, query });
    return [JSON.stringify(hits), null];
  } catch (e) {
    logger.error("[executeSearchDocsTool] Error:", e, name, args);
    return [null, `Error while searching in ${repoId} repository: ${errorText(e)}`];
  }
}

/** Routes a call by its name. */
export async function dispatchToolCall(call: ToolCall): Promise<ResultPair> {
  if (call.name.startsWith(DOCS_TOOL_PREFIX)) return executeSearchDocsTool(call.name, call.arguments);
  return McpClientManager.getInstance().invokeTool({ name: call.name, arguments: call.arguments });
}

/** Runs one call of the reply `responseId` and records it; settles when its row holds the outcome. */
export async function executeToolCall(responseId: string, call: ToolCall): Promise<void> {
  const rowId = await dataActions.addToolCall(responseId, { id: call.id, name: call.name, arguments: call.arguments });
  try {
    const [result, error] = await dispatchToolCall(call);
    if (result) {
      await dataActions.setToolCallSuccess(responseId, rowId, result);
      logger.debug(`Tool call ${call.name} succeeded.`);
    } else {
      const text = error || "unknown error";
      await dataActions.setToolCallError(responseId, rowId, text);
      logger.warn(`Tool call ${call.name} failed:`, text);
    }
  } catch (e) {
    logger.error(`Error executing/handling tool ${call.name}:`, e);
    await dataActions.setToolCallError(responseId, rowId, e instanceof Error ? e.message : errorText(e));
  }
}

/** The next turn after every call of the reply `responseId` has settled. */
export async function continueAfterToolCalls(responseId: string): Promise<void> {
  const model = resolveTurnModel();
  if (!model) {
    clearSendingFlag(responseId);
    return;
  }
  const threadId = dataStore.getState().messages[responseId]?.thread_id;
  let turn: PreparedTurn;
  try {
    if (!threadId) throw new Error(`Message with id ${responseId} not found`);
    turn = await prepareTurn(threadId, model);
  } catch (e) {
    logger.error("Error sending message:", e);
    clearSendingFlag(responseId);
    return;
  }
  try {
    await (await startTurn(threadId, turn, replyErrorHandler)).ended;
  } catch (e) {
    logger.error("Error sending message:", e);
    clearSendingFlag(responseId);
  }
}
