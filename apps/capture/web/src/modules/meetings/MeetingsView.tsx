// The Meetings module's main view: search and filters, the list or the hits, progress, rescans and
// the "off" view. One index request of the view runs at a time; a newer one replaces the waiting one.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { formatTag } from "../../platform/i18n/translator";
import { useShell } from "../../platform/shellServices";
import { Button } from "../../platform/ui/components";
import type { IndexClient } from "./client";
import {
  DEFAULT_FILTERS,
  MAX_QUERY_LENGTH,
  PROGRESS_LIST_EVERY_MS,
  RESCAN_EVERY_MS,
  TYPING_DELAY_MS,
  dateFormat,
  lengthText,
  listParams,
  passagePlace,
  searchParams,
  targetOf,
  type Filters,
  type IndexError,
  type JumpTarget,
  type ListAnswer,
  type ListSort,
  type MeetingRow,
  type Order,
  type SearchAnswer,
  type SearchSort,
} from "./logic";
import { MeetingPage } from "./MeetingPage";
import { Snippet } from "./Snippet";

type Request = { kind: "list" | "search"; params: Record<string, unknown>; key: string };
type Translate = ReturnType<typeof useShell>["t"];

const SHOWN_PASSAGES = 3;

// The latest time of each step of a view request, as a performance mark: where the wait between
// a typed key and its hit cards goes can then be read in the page. Each name is cleared first, so
// a day of searching keeps one mark per step.
function markStep(name: string) {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  performance.clearMarks(name);
  performance.mark(name);
}

// The list and the hits are kept as made while their answer stays the same: the view renders on
// every key typed and every progress event, and making hundreds of rows again each time held up
// the answer to the very search being typed.
function MeetingList(props: {
  result: ListAnswer;
  liveFolder: string | undefined;
  t: Translate;
  formatDate: (ms: number) => string;
  onOpen: (id: string) => void;
}) {
  const { result, liveFolder, t, formatDate, onOpen } = props;
  const rowLine = (row: MeetingRow) => {
    const parts: string[] = [formatDate(row.date), lengthText(t, row.length_s)];
    if (row.people?.length) parts.push(row.people.join(", "));
    if (row.photos > 0) parts.push(t(row.photos === 1 ? "meetings.row.photo" : "meetings.row.photos", { n: row.photos }));
    if (row.screenshots > 0)
      parts.push(t(row.screenshots === 1 ? "meetings.row.screenshot" : "meetings.row.screenshots", { n: row.screenshots }));
    if (row.kind === "upload") parts.push(t("meetings.kind.upload"));
    if (row.kind === "link") parts.push(t("meetings.kind.link"));
    return parts.join(" · ");
  };
  return (
    <div>
      <ul class="meetings-list" aria-label={t("meetings.list.label")}>
        {result.meetings.map((row) => (
          <li key={row.id}>
            <button type="button" class="meeting-row" data-testid="meeting-row" onClick={() => onOpen(row.id)}>
              <span class="row-title">{row.title}</span>
              <span class="muted row-line">
                {rowLine(row)}
                {row.id === liveFolder && !row.ended && (
                  <>
                    {" · "}
                    <span class="warning-text">{t("meetings.row.inProgress")}</span>
                  </>
                )}
              </span>
            </button>
          </li>
        ))}
      </ul>
      {result.total > result.meetings.length && (
        <p class="muted">{t("meetings.list.capped", { shown: result.meetings.length, total: result.total })}</p>
      )}
    </div>
  );
}

function HitList(props: {
  result: SearchAnswer;
  t: Translate;
  tag: string;
  formatDate: (ms: number) => string;
  onOpen: (id: string, target?: JumpTarget) => void;
}) {
  const { result, t, tag, formatDate, onOpen } = props;
  const hits = result.hits ?? [];
  const near = result.near ?? [];
  if (hits.length === 0 && near.length === 0) return <p class="meetings-state">{t("meetings.hits.none")}</p>;
  return (
    <div>
      {hits.length > 0 && (
        <ul class="meetings-hits" aria-label={t("meetings.hits.label")}>
          {hits.map((hit) => {
            const rest = (hit.more ?? 0) + Math.max(0, hit.passages.length - SHOWN_PASSAGES);
            return (
              <li class="hit-card" key={hit.meeting.id} data-testid="hit">
                <button type="button" class="hit-title" onClick={() => onOpen(hit.meeting.id)}>
                  <span class="row-title">{hit.meeting.title}</span>
                  <span class="muted row-line">
                    {[formatDate(hit.meeting.date), lengthText(t, hit.meeting.length_s)].join(" · ")}
                  </span>
                </button>
                {hit.passages.slice(0, SHOWN_PASSAGES).map((p) => (
                  <button type="button" class="hit-passage" key={String(p.passage)} data-testid="passage" onClick={() => onOpen(hit.meeting.id, targetOf(p))}>
                    <span class="muted passage-place">{passagePlace(t, tag, p)}</span>
                    <Snippet text={p.snippet} />
                  </button>
                ))}
                {rest > 0 && <p class="muted">{t("meetings.hits.more", { n: rest })}</p>}
              </li>
            );
          })}
        </ul>
      )}
      {result.meeting_count > hits.length && (
        <p class="muted">{t("meetings.hits.capped", { shown: hits.length, total: result.meeting_count })}</p>
      )}
      {near.length > 0 && (
        <section data-testid="near">
          <h2 class="meetings-near-title">{t("meetings.near.title")}</h2>
          {near.map((n) => (
            <button type="button" class="hit-passage" key={`${n.meeting.id}:${String(n.passage.passage)}`} onClick={() => onOpen(n.meeting.id, targetOf(n.passage))}>
              <span class="row-title">{n.meeting.title}</span>
              <span class="muted passage-place">{passagePlace(t, tag, n.passage)}</span>
              <Snippet text={n.passage.snippet} />
            </button>
          ))}
        </section>
      )}
    </div>
  );
}

export function MeetingsView(props: { client: IndexClient }) {
  const { client } = props;
  const { t, locale, openSettings, meeting: bus } = useShell();
  const tag = formatTag(locale);
  const formatDate = useMemo(() => dateFormat(tag), [tag]);

  const [query, setQuery] = useState("");
  const [appliedQuery, setAppliedQuery] = useState("");
  const [filters, setFilters] = useState<Filters>(DEFAULT_FILTERS);
  const [appliedPerson, setAppliedPerson] = useState("");
  const [listSort, setListSort] = useState<ListSort>("date");
  const [order, setOrder] = useState<Order>("desc");
  const [searchSort, setSearchSort] = useState<SearchSort>("relevance");

  const [off, setOff] = useState(false);
  const [indexOn, setIndexOn] = useState(false);
  const [status, setStatus] = useState<{ meetings: number; last_read_at: number | null }>();
  const [progress, setProgress] = useState<{ done: number; total: number }>();
  const [refused, setRefused] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  const [rebuilding, setRebuilding] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [loadError, setLoadError] = useState<"failed" | "unavailable">();
  const [listResult, setListResult] = useState<ListAnswer>();
  const [searchResult, setSearchResult] = useState<SearchAnswer>();
  const [opened, setOpened] = useState<{ id: string; target?: JumpTarget }>();
  const [liveFolder, setLiveFolder] = useState(bus.getCurrent()?.folderName);

  const searchMode = query.trim() !== "";
  const appliedFilters = useMemo(() => ({ ...filters, person: appliedPerson }), [filters, appliedPerson]);
  const requestFor = (text: string): Request => {
    const q = text.trim();
    const r =
      q === ""
        ? { kind: "list" as const, params: listParams(appliedFilters, listSort, order) }
        : { kind: "search" as const, params: searchParams(q, appliedFilters, searchSort) };
    return { ...r, key: JSON.stringify(r) };
  };
  const request: Request = useMemo(() => requestFor(appliedQuery), [appliedQuery, appliedFilters, listSort, order, searchSort]);

  // Latest values for callbacks that outlive a render.
  const live = useRef({ alive: true, off: false, request, searchMode, running: false, waiting: undefined as Request | undefined, lastFailure: undefined as string | undefined, scanning: false, progressListAt: undefined as number | undefined, sentKey: undefined as string | undefined, typingTimer: undefined as ReturnType<typeof setTimeout> | undefined, requestFor });
  live.current.request = request;
  live.current.searchMode = searchMode;
  live.current.requestFor = requestFor;

  const goOff = () => {
    live.current.off = true;
    live.current.waiting = undefined;
    setOff(true);
    setIndexOn(false);
    setStatus(undefined);
    setProgress(undefined);
    setRefused(false);
    setUnavailable(false);
    setRebuilding(false);
    setLoadError(undefined);
    setListResult(undefined);
    setSearchResult(undefined);
    setOpened(undefined);
  };

  const run = async (req: Request) => {
    const l = live.current;
    l.running = true;
    markStep(`meetings:${req.kind}:sent`);
    let answer: { ok: true; value: unknown } | { ok: false; error: IndexError };
    try {
      const value = req.kind === "list" ? await client.list(req.params) : await client.search(req.params);
      answer = { ok: true, value };
    } catch (error) {
      answer = { ok: false, error: error as IndexError };
    }
    l.running = false;
    markStep(`meetings:${req.kind}:answered`);
    if (!l.alive || l.off) return;
    if (l.waiting) {
      const next = l.waiting;
      l.waiting = undefined;
      void run(next);
      return;
    }
    if (answer.ok) {
      l.lastFailure = undefined;
      setLoadError(undefined);
      if (req.kind === "list") setListResult(answer.value as ListAnswer);
      else setSearchResult(answer.value as SearchAnswer);
      return;
    }
    const message = answer.error.message;
    if (message === "off") return goOff();
    l.lastFailure = message;
    if (message === "restarting") return;
    setLoadError(message === "unavailable" ? "unavailable" : "failed");
  };

  const send = (req: Request) => {
    const l = live.current;
    if (l.off || !l.alive) return;
    l.sentKey = req.key;
    if (l.running) l.waiting = req;
    else void run(req);
  };

  const fetchStatus = async () => {
    try {
      const s = await client.status();
      if (!live.current.alive || live.current.off) return;
      setStatus(s);
      setIndexOn(true);
    } catch (error) {
      if (!live.current.alive || live.current.off) return;
      const message = (error as IndexError).message;
      if (message === "off") return goOff();
      setIndexOn(true);
      if (message === "unavailable") setUnavailable(true);
    }
  };

  const scan = async () => {
    const l = live.current;
    if (l.scanning || l.off) return;
    l.scanning = true;
    setScanning(true);
    let result: { added: number; changed: number; removed: number } | undefined;
    let failure: IndexError | undefined;
    try {
      result = await client.scan();
    } catch (error) {
      failure = error as IndexError;
    }
    l.scanning = false;
    if (!l.alive) return;
    setScanning(false);
    if (l.off) return;
    if (failure?.message === "off") return goOff();
    setProgress(undefined);
    void fetchStatus();
    if (result) {
      setRefused(false);
      setUnavailable(false);
      if ((result.added ?? 0) + (result.changed ?? 0) + (result.removed ?? 0) > 0) send(l.request);
    } else if (failure?.message === "events_unreadable") {
      if (failure.reason !== "missing") setRefused(true);
    } else if (failure?.message === "unavailable") setUnavailable(true);
    if ((l.lastFailure === "restarting" || l.lastFailure === "timeout") && !l.running && !l.waiting) send(l.request);
  };

  // Mount: status; subscriptions end with the view.
  useEffect(() => {
    const l = live.current;
    l.alive = true;
    void fetchStatus();
    const offSwitch = client.onSwitch((enabled) => {
      if (!enabled) return goOff();
      if (!l.off) return;
      l.off = false;
      setOff(false);
      setIndexOn(true);
      void fetchStatus();
      send(l.request);
    });
    const offProgress = client.onProgress((p) => {
      if (l.off) return;
      if (p.done < p.total) {
        setProgress(p);
        if (!l.searchMode && l.request.kind === "list") {
          const now = Date.now();
          if (l.progressListAt === undefined || now - l.progressListAt >= PROGRESS_LIST_EVERY_MS) {
            l.progressListAt = now;
            send(l.request);
          }
        }
        return;
      }
      l.progressListAt = undefined;
      setProgress(undefined);
      setRebuilding(false);
      void fetchStatus();
      send(l.request);
    });
    const offBus = bus.subscribeCurrent((m) => setLiveFolder(m?.folderName));
    return () => {
      l.alive = false;
      clearTimeout(l.typingTimer);
      offSwitch();
      offProgress();
      offBus();
    };
  }, []);

  useLayoutEffect(() => {
    if (searchResult) markStep("meetings:search:rendered");
  }, [searchResult]);

  // The current request is sent whenever it changes, unless the typing pause sent it already.
  useEffect(() => {
    if (request.key !== live.current.sentKey) send(request);
  }, [request.key]);

  // Rescans while the index is on and no rebuild runs.
  useEffect(() => {
    if (!indexOn || rebuilding || off) return;
    void scan();
    const onFocus = () => void scan();
    window.addEventListener("focus", onFocus);
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") void scan();
    }, RESCAN_EVERY_MS);
    return () => {
      window.removeEventListener("focus", onFocus);
      clearInterval(timer);
    };
  }, [indexOn, rebuilding, off]);

  // Typing: the box applies 250 ms after the last key, a blank box at once. The pause is timed
  // from the key itself: restarted only once the page had painted (as an effect), a key that came
  // while the page was busy let the pause of the key before it end first and search a word's
  // first letters. The search leaves with the pause's end, not a frame later.
  const onQueryInput = (value: string) => {
    const l = live.current;
    setQuery(value);
    clearTimeout(l.typingTimer);
    l.typingTimer = undefined;
    if (value.trim() === "") {
      setAppliedQuery("");
      return;
    }
    l.typingTimer = setTimeout(() => {
      l.typingTimer = undefined;
      markStep("meetings:typing-pause");
      setAppliedQuery(value);
      const next = l.requestFor(value);
      if (next.key !== l.sentKey) send(next);
    }, TYPING_DELAY_MS);
  };
  // The person field applies 250 ms after its last change.
  useEffect(() => {
    const timer = setTimeout(() => setAppliedPerson(filters.person), TYPING_DELAY_MS);
    return () => clearTimeout(timer);
  }, [filters.person]);

  /** Any other filter change applies the pending search text at once. */
  const change = (apply: () => void) => {
    clearTimeout(live.current.typingTimer);
    live.current.typingTimer = undefined;
    apply();
    setAppliedQuery(query);
  };

  const rebuild = async () => {
    setRebuilding(true);
    try {
      await client.rebuild();
    } catch (error) {
      if (!live.current.alive) return;
      if ((error as IndexError).message === "off") return goOff();
      setRebuilding(false);
    }
  };

  const open = (id: string, target?: JumpTarget) => setOpened({ id, target });
  const listView = useMemo(
    () => listResult && <MeetingList result={listResult} liveFolder={liveFolder} t={t} formatDate={formatDate} onOpen={open} />,
    [listResult, liveFolder, t, formatDate],
  );
  const hitView = useMemo(
    () => searchResult && <HitList result={searchResult} t={t} tag={tag} formatDate={formatDate} onOpen={open} />,
    [searchResult, t, tag, formatDate],
  );

  if (off) {
    return (
      <section class="view" data-testid="meetings-view">
        <h1 class="view-title">{t("meetings.title")}</h1>
        <div class="meetings-off" data-testid="meetings-off">
          <h2>{t("meetings.off.title")}</h2>
          <p class="muted">{t("meetings.off.text")}</p>
          <Button onClick={openSettings}>{t("meetings.off.open")}</Button>
        </div>
      </section>
    );
  }

  if (opened) {
    return (
      <MeetingPage
        client={client}
        id={opened.id}
        target={opened.target}
        onBack={() => setOpened(undefined)}
        onOff={goOff}
      />
    );
  }

  const unusable = loadError === "unavailable" || unavailable;
  const hideBody = refused && (status?.meetings ?? 0) === 0;

  let body = null;
  if (loadError === "failed") body = <p class="meetings-state">{t("meetings.state.failed")}</p>;
  else if (searchMode && searchResult) body = hitView;
  else if (!searchMode && listResult && listResult.total === 0 && !scanning && !progress && !refused) {
    body = <p class="meetings-state">{t("meetings.state.empty")}</p>;
  } else if (listResult && !(listResult.total === 0 && !searchMode)) {
    body = listView;
  }

  const sortSelect = searchMode ? (
    <label class="filter">
      {t("meetings.sort.label")}
      <select aria-label={t("meetings.sort.label")} value={searchSort} onChange={(e) => change(() => setSearchSort(e.currentTarget.value as SearchSort))}>
        <option value="relevance">{t("meetings.sort.relevance")}</option>
        <option value="date">{t("meetings.sort.date")}</option>
      </select>
    </label>
  ) : (
    <>
      <label class="filter">
        {t("meetings.sort.label")}
        <select aria-label={t("meetings.sort.label")} value={listSort} onChange={(e) => change(() => setListSort(e.currentTarget.value as ListSort))}>
          <option value="date">{t("meetings.sort.date")}</option>
          <option value="length">{t("meetings.sort.length")}</option>
          <option value="images">{t("meetings.sort.images")}</option>
        </select>
      </label>
      <label class="filter">
        {t("meetings.sort.order")}
        <select aria-label={t("meetings.sort.order")} value={order} onChange={(e) => change(() => setOrder(e.currentTarget.value as Order))}>
          <option value="desc">
            {t(listSort === "date" ? "meetings.sort.newest" : listSort === "length" ? "meetings.sort.longest" : "meetings.sort.mostImages")}
          </option>
          <option value="asc">
            {t(listSort === "date" ? "meetings.sort.oldest" : listSort === "length" ? "meetings.sort.shortest" : "meetings.sort.fewestImages")}
          </option>
        </select>
      </label>
    </>
  );

  const setFilter = <K extends keyof Filters>(key: K, value: Filters[K]) => change(() => setFilters((f) => ({ ...f, [key]: value })));

  return (
    <section class="view" data-testid="meetings-view">
      <h1 class="view-title">{t("meetings.title")}</h1>
      <input
        type="search"
        class="input meetings-search"
        aria-label={t("meetings.search.label")}
        placeholder={t("meetings.search.label")}
        value={query}
        maxLength={MAX_QUERY_LENGTH}
        onInput={(e) => onQueryInput(e.currentTarget.value)}
      />
      <div class="meetings-filters" role="group" aria-label={t("meetings.filters.label")}>
        <div class="filter-row">
          <label class="filter">
            {t("meetings.filters.from")}
            <input type="date" value={filters.from} onChange={(e) => setFilter("from", e.currentTarget.value)} />
          </label>
          <label class="filter">
            {t("meetings.filters.to")}
            <input type="date" value={filters.to} onChange={(e) => setFilter("to", e.currentTarget.value)} />
          </label>
          <label class="filter">
            {t("meetings.filters.length")}
            <select aria-label={t("meetings.filters.length")} value={filters.length} onChange={(e) => setFilter("length", e.currentTarget.value as Filters["length"])}>
              <option value="any">{t("meetings.filters.lengthAny")}</option>
              <option value="short">{t("meetings.filters.lengthShort")}</option>
              <option value="medium">{t("meetings.filters.lengthMedium")}</option>
              <option value="long">{t("meetings.filters.lengthLong")}</option>
            </select>
          </label>
          <label class="filter">
            {t("meetings.filters.person")}
            <input type="text" value={filters.person} onInput={(e) => {
              const v = e.currentTarget.value;
              setFilters((f) => ({ ...f, person: v }));
            }} />
          </label>
          <label class="filter">
            <input type="checkbox" checked={filters.photos} onChange={(e) => setFilter("photos", e.currentTarget.checked)} />
            {t("meetings.filters.photos")}
          </label>
          <label class="filter">
            <input type="checkbox" checked={filters.screenshots} onChange={(e) => setFilter("screenshots", e.currentTarget.checked)} />
            {t("meetings.filters.screenshots")}
          </label>
        </div>
        <div class="filter-row">
          <label class="filter">
            {t("meetings.filters.kind")}
            <select aria-label={t("meetings.filters.kind")} value={filters.kind} onChange={(e) => setFilter("kind", e.currentTarget.value as Filters["kind"])}>
              <option value="any">{t("meetings.filters.kindAny")}</option>
              <option value="live">{t("meetings.kind.live")}</option>
              <option value="upload">{t("meetings.kind.upload")}</option>
              <option value="link">{t("meetings.kind.link")}</option>
            </select>
          </label>
          <span class="filter-sort">{sortSelect}</span>
        </div>
      </div>
      {unusable ? (
        <p class="meetings-state">{t("meetings.state.unavailable")}</p>
      ) : (
        <>
          {refused && <p class="banner banner-warning" role="alert">{t("meetings.state.refused")}</p>}
          {refused && (status?.meetings ?? 0) > 0 && (
            <p class="muted">
              {status?.last_read_at != null
                ? t("meetings.state.oldRows", { time: formatDate(status.last_read_at) })
                : t("meetings.state.oldRowsNoTime")}
            </p>
          )}
          {!hideBody && body}
          <footer class="meetings-footer muted" data-testid="meetings-footer">
            {progress
              ? t("meetings.index.indexing", { done: progress.done, total: progress.total })
              : status
                ? status.meetings === 1
                  ? t("meetings.index.countOne")
                  : t("meetings.index.count", { n: status.meetings })
                : null}
            {(progress || status) && " · "}
            <Button look="link" size="xs" disabled={scanning || rebuilding || !!progress} onClick={() => void rebuild()}>
              {t("meetings.index.rebuild")}
            </Button>
          </footer>
        </>
      )}
    </section>
  );
}
