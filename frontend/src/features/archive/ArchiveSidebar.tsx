// The archive's left column: "Close Archive", the search box, the filter panel (date window,
// roles, reset) and either the search results or the project tree.
//
// The search box holds its own text and hands it to the store 400 ms after the last change;
// "Reset Filters" empties box and query together, so the two always agree.

import { useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { ArrowLeft, ChevronDown, ChevronLeft, ChevronRight, Search, SlidersHorizontal } from "lucide-react";
import { Button, Collapse, Input, debounce } from "../../components";
import { archiveActions, archiveSelectors, archiveStore, formatDateRange, isNextWindowDisabled, selectChatsMatching } from "../../stores/archiveStore";
import { ArchiveProjectItem } from "./ArchiveProjectItem";
import { ArchiveZazaItem } from "./ArchiveZazaItem";
import { ProjectAvatar } from "../sidebar";

export const SEARCH_DEBOUNCE_MS = 400;

function Heading({ children }: { children: string }) {
  return <h2 className="px-2 text-xs font-semibold tracking-wider text-gray-500 uppercase">{children}</h2>;
}

function FilterPanel({ onReset }: { onReset: () => void }) {
  const from = archiveStore((s) => s.filterDateFrom);
  const to = archiveStore((s) => s.filterDateTo);
  const showUser = archiveStore((s) => s.filterShowUserMessages);
  const showAssistant = archiveStore((s) => s.filterShowAssistantMessages);
  return (
    <div className="flex flex-col gap-3 rounded-md border p-3">
      <div className="flex flex-col gap-1">
        <span className="text-sm font-medium">Date Range</span>
        <div className="flex items-center justify-between gap-1">
          <Button variant="ghost" size="icon" aria-label="Previous days" onClick={() => archiveActions.navigateWeek("previous")}>
            <ChevronLeft size={16} />
          </Button>
          <span className="text-sm whitespace-nowrap">
            {formatDateRange(from, to)}
          </span>
          <Button
            variant="ghost"
            size="icon"
            aria-label="Next days"
            disabled={isNextWindowDisabled(to)}
            onClick={() => archiveActions.navigateWeek("next")}
          >
            <ChevronRight size={16} />
          </Button>
        </div>
      </div>
      <div className="flex flex-col gap-1">
        <span className="text-sm font-medium">Message Types</span>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={showUser} onChange={(e) => archiveActions.toggleUserMessages(e.target.checked)} />
          User Messages
        </label>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={showAssistant} onChange={(e) => archiveActions.toggleAssistantMessages(e.target.checked)} />
          Assistant Messages
        </label>
      </div>
      <Button variant="outline" size="sm" className="w-full" onClick={onReset}>
        Reset Filters
      </Button>
    </div>
  );
}

function SearchResults({ query }: { query: string }) {
  const chats = archiveStore((s) => s.chats);
  const groups = archiveSelectors.getThreadsWithMessages();
  const activeZazaId = archiveStore((s) => s.activeZazaId);
  const matching = useMemo(() => selectChatsMatching(chats, query), [chats, query]);
  const messageCount = groups.reduce((n, g) => n + g.messages.length, 0);
  return (
    <div className="flex flex-col gap-2">
      <Heading>Search Results</Heading>
      {matching.length === 0 && groups.length === 0 ? (
        <p className="px-2 text-sm text-muted-foreground">No matching results found</p>
      ) : (
        <>
          {matching.length > 0 && (
            <div className="flex flex-col gap-1">
              <p className="px-2 text-sm font-medium">Matching Chats:</p>
              {matching.map((c) => (
                <ArchiveZazaItem key={c.id} zaza={c} active={c.id === activeZazaId} onSelectZaza={archiveActions.setActiveZazaId} />
              ))}
            </div>
          )}
          {groups.length > 0 && (
            <div className="flex flex-col gap-1">
              <p className="px-2 text-sm font-medium">Matching Messages:</p>
              <p className="px-2 text-sm text-muted-foreground">
                Found {messageCount} messages in {groups.length} threads
              </p>
            </div>
          )}
        </>
      )}
    </div>
  );
}

function ProjectTree() {
  const projects = archiveSelectors.getProjects();
  return (
    <div className="flex flex-col gap-1">
      <Heading>Projects</Heading>
      {projects.length === 0 ? (
        <p className="px-2 text-sm text-muted-foreground">No projects available</p>
      ) : (
        <>
          <div
            role="button"
            tabIndex={0}
            onClick={() => archiveActions.setActiveZazaId(null)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") archiveActions.setActiveZazaId(null);
            }}
            className="flex cursor-pointer items-center gap-2 rounded-md p-2 hover:bg-white/10"
          >
            <ProjectAvatar name="All Projects" />
            <span className="font-medium">All Projects</span>
          </div>
          {projects.map((p) => (
            <ArchiveProjectItem key={p.id} project={p} onSelectZaza={archiveActions.setActiveZazaId} />
          ))}
        </>
      )}
    </div>
  );
}

export function ArchiveSidebar() {
  const navigate = useNavigate();
  const query = archiveStore((s) => s.filterQuery);
  const [searchText, setSearchText] = useState("");
  const [filtersOpen, setFiltersOpen] = useState(false);
  const sendQuery = useMemo(() => debounce((text: string) => archiveActions.setFilterQuery(text), SEARCH_DEBOUNCE_MS), []);
  useEffect(() => () => sendQuery.cancel(), [sendQuery]);

  const reset = () => {
    sendQuery.cancel();
    setSearchText("");
    archiveActions.resetFilters();
  };

  return (
    <aside data-view="ArchiveSidebar" className="glass flex h-full w-72 shrink-0 flex-col overflow-y-auto">
      <div className="glass sticky top-0 z-10 p-2">
        <Button
          variant="ghost"
          className="w-full justify-start"
          onClick={() => {
            sendQuery.cancel();
            archiveActions.closeArchive();
            navigate("/");
          }}
        >
          <ArrowLeft size={16} />
          Close Archive
        </Button>
      </div>
      <div className="flex flex-col gap-3 p-3">
        <div className="relative">
          <Search size={16} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-muted-foreground" />
          <Input
            className="pl-9"
            placeholder="Search archives..."
            value={searchText}
            onChange={(e) => {
              setSearchText(e.target.value);
              sendQuery(e.target.value);
            }}
          />
        </div>
        <Button variant="outline" className="w-full justify-start" aria-expanded={filtersOpen} onClick={() => setFiltersOpen((v) => !v)}>
          <SlidersHorizontal size={16} />
          Filters
          {filtersOpen ? <ChevronDown size={16} className="ml-auto" /> : <ChevronRight size={16} className="ml-auto" />}
        </Button>
        <Collapse open={filtersOpen}>
          <FilterPanel onReset={reset} />
        </Collapse>
        {query !== "" ? <SearchResults query={query} /> : <ProjectTree />}
      </div>
    </aside>
  );
}
