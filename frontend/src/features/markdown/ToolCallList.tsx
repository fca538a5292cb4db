// The tool calls an assistant message made, one collapsible box per live `message_tools` row:
// a header with the status (spinning while the call runs, then a check or a cross), the tool's
// name and a chevron; the details show the arguments and the result or the error. A box
// follows its row: when the result arrives the icon changes and an open panel stays open.

import { memo, useMemo, useState } from "react";
import { AlertTriangle, CheckCircle2, ChevronDown, Loader2, XCircle } from "lucide-react";
import { Collapse, joinClassNames } from "../../components";
import type { MessageTool } from "../../types/rows";
import { sectionValue, toolCallStatus, type SectionValue } from "./toolCallDisplay";

export function ToolCallList({ messageTools }: { messageTools: MessageTool[] | null | undefined }) {
  const live = (messageTools ?? []).filter((t) => !t.deleted_at);
  if (live.length === 0) return null;
  return (
    <div data-view="ToolCallList" className="mt-2 flex flex-col gap-2">
      {live.map((tool) => (
        <ToolCallView key={tool.id} tool={tool} />
      ))}
    </div>
  );
}

const PANEL_EASE = [0.04, 0.62, 0.23, 0.98] as const;

export const ToolCallView = memo(function ToolCallView({ tool }: { tool: MessageTool }) {
  const [open, setOpen] = useState(false);
  const status = toolCallStatus(tool);
  const args = useMemo(() => sectionValue(tool.tool_args), [tool.tool_args]);
  const result = useMemo(() => sectionValue(tool.response_success), [tool.response_success]);
  const error = useMemo(() => sectionValue(tool.response_error), [tool.response_error]);
  const hasDetails = Boolean(tool.tool_args) || Boolean(tool.response_success) || Boolean(tool.response_error);
  const detailsId = `tool-details-${tool.id}`;

  return (
    <div data-tool-call={tool.id} data-status={status} className="overflow-hidden rounded-md border bg-background/50 text-sm">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={detailsId}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-2 px-3 py-2 text-left hover:bg-accent/50"
      >
        <StatusIcon status={status} />
        <span className="min-w-0 flex-1 truncate font-mono">{tool.tool_id || "Unnamed Tool"}</span>
        {hasDetails ? (
          <ChevronDown size={16} className={joinClassNames("shrink-0 transition-transform duration-200", open && "rotate-180")} />
        ) : null}
      </button>
      <Collapse open={open && hasDetails} id={detailsId} className="border-t" transition={{ duration: 0.3, ease: PANEL_EASE }}>
        <div className="flex flex-col gap-3 p-3">
          {tool.tool_args ? <Section heading="Arguments:" what="arguments" value={args} /> : null}
          {status === "success" && tool.response_success ? <Section heading="Result:" what="result" value={result} tone="success" /> : null}
          {status === "error" && tool.response_error ? <Section heading="Error:" what="error" value={error} tone="error" /> : null}
        </div>
      </Collapse>
    </div>
  );
});

function StatusIcon({ status }: { status: ReturnType<typeof toolCallStatus> }) {
  if (status === "success") return <CheckCircle2 size={16} aria-label="success" className="shrink-0 text-green-600" />;
  if (status === "error") return <XCircle size={16} aria-label="error" className="shrink-0 text-red-600" />;
  return <Loader2 size={16} aria-label="loading" className="shrink-0 animate-spin text-blue-500" />;
}

function Section({ heading, what, value, tone }: { heading: string; what: string; value: SectionValue; tone?: "success" | "error" }) {
  return (
    <div>
      <div className={joinClassNames("mb-1 text-xs font-semibold", tone === "success" && "text-green-600", tone === "error" && "text-red-600")}>
        {heading}
      </div>
      {value.rawStringNote ? (
        <div className="mb-1 flex items-center text-xs text-amber-600">
          <AlertTriangle size={12} className="mr-1 shrink-0" />
          {` Could not parse ${what} as JSON. Displaying raw string.`}
        </div>
      ) : null}
      <pre
        className={joinClassNames(
          "max-h-60 overflow-auto whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-[11px]",
          tone === "success" && "bg-green-500/10",
          tone === "error" && "bg-red-500/10",
        )}
      >
        {value.display === null ? <span className="italic">N/A</span> : value.display}
      </pre>
    </div>
  );
}
