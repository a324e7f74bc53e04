// The page's one client of the search index: the ten commands with every failure normalised, the
// switch signal shared by the Settings section and the view, and the index's progress events.
import { invoke, listenWhileMounted } from "../../platform/bridge";
import { normaliseError, readProgress, type ListAnswer, type MeetingRow, type SearchAnswer } from "./logic";

export interface IndexSettings {
  enabled: boolean;
  folder: string;
  bytes: number | null;
}

export interface IndexClient {
  status(): Promise<{ meetings: number; last_read_at: number | null }>;
  scan(): Promise<{ added: number; changed: number; removed: number }>;
  rebuild(): Promise<unknown>;
  list(params: Record<string, unknown>): Promise<ListAnswer>;
  search(params: Record<string, unknown>): Promise<SearchAnswer>;
  meeting(id: string): Promise<{ meeting: MeetingRow; files: { name: string; source: string; lang?: string | null }[] }>;
  lines(id: string, file: string): Promise<{ from: number; lines: string[]; truncated: boolean; fp: string }>;
  settings(): Promise<IndexSettings>;
  setEnabled(enabled: boolean): Promise<IndexSettings>;
  openFolder(): Promise<unknown>;
  onSwitch(listener: (enabled: boolean) => void): () => void;
  onProgress(listener: (p: { done: number; total: number }) => void): () => void;
}

export function createIndexClient(): IndexClient {
  const switchListeners = new Set<(enabled: boolean) => void>();
  const call = async <T>(cmd: string, args?: object): Promise<T> => {
    try {
      return await invoke<T>(cmd, args ?? {});
    } catch (failure) {
      throw normaliseError(failure);
    }
  };
  const tell = (enabled: boolean) => {
    for (const l of Array.from(switchListeners)) l(enabled);
  };
  return {
    status: () => call("index_status"),
    scan: () => call("index_scan"),
    rebuild: () => call("index_rebuild"),
    list: (params) => call("index_list", { params }),
    search: (params) => call("index_search", { params }),
    meeting: (id) => call("index_meeting", { params: { id } }),
    lines: (id, file) => call("index_lines", { params: { id, file } }),
    settings: () => call("index_settings_get"),
    async setEnabled(enabled) {
      try {
        const answer = await call<IndexSettings>("index_settings_set", { enabled });
        tell(answer?.enabled === true);
        return answer;
      } catch (e) {
        if ((e as { message?: string }).message === "delete_failed") tell(false);
        throw e;
      }
    },
    openFolder: () => call("index_open_folder"),
    onSwitch(listener) {
      switchListeners.add(listener);
      return () => switchListeners.delete(listener);
    },
    onProgress(listener) {
      return listenWhileMounted("index:progress", (e) => {
        const p = readProgress(e.payload);
        if (p) listener(p);
      });
    },
  };
}
