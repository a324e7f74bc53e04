// The gateway token lives sealed in the back end's per-user store, never in local storage. A token
// an older build left in local storage is moved there once, then removed. Saves run one at a time;
// while one runs only the latest typed value waits behind it.

export const LEGACY_TOKEN_KEY = "zonte-capture.token";

export interface TokenStoreDeps {
  invoke(cmd: string, args?: object): Promise<unknown>;
  storage: { getItem(k: string): string | null; removeItem(k: string): void } | undefined;
  report(type: string, data: Record<string, unknown>): void;
}

export interface TokenStore {
  /** The stored token (after moving an old local one), or "" when there is none or it cannot be read. */
  load(): Promise<string>;
  save(token: string): Promise<void>;
}

export function createTokenStore(deps: TokenStoreDeps): TokenStore {
  let running: Promise<void> | undefined;
  let waiting: string | undefined;
  let hasWaiting = false;

  const put = async (token: string) => {
    try {
      await deps.invoke("gateway_token_set", { token });
    } catch (error) {
      // The failure text names no token, only the command.
      deps.report("gateway_token_failed", { command: "gateway_token_set", error });
      throw error;
    }
  };

  const drain = async (first: string) => {
    let next: string | undefined = first;
    while (next !== undefined) {
      const value: string = next;
      next = undefined;
      await put(value).catch(() => undefined);
      if (hasWaiting) {
        next = waiting;
        hasWaiting = false;
        waiting = undefined;
      }
    }
  };

  return {
    async load() {
      let legacy: string | null = null;
      try {
        legacy = deps.storage?.getItem(LEGACY_TOKEN_KEY) ?? null;
      } catch {
        legacy = null;
      }
      if (legacy !== null) {
        // Removed only once it is sealed, so a failed move loses nothing and is tried next time.
        try {
          if (legacy !== "") await put(legacy);
          deps.storage?.removeItem(LEGACY_TOKEN_KEY);
        } catch {
          /* reported by put */
        }
        return legacy;
      }
      try {
        const stored = await deps.invoke("gateway_token_get");
        return typeof stored === "string" ? stored : "";
      } catch (error) {
        deps.report("gateway_token_failed", { command: "gateway_token_get", error });
        return "";
      }
    },
    save(token) {
      if (running) {
        waiting = token;
        hasWaiting = true;
        return running;
      }
      running = drain(token).finally(() => {
        running = undefined;
      });
      return running;
    },
  };
}
