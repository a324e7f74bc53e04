import { describe, expect, it } from "vitest";
import { LEGACY_TOKEN_KEY, createTokenStore } from "./gatewayToken";

function setup(opts: { legacy?: string; stored?: unknown; setFails?: boolean; getFails?: boolean } = {}) {
  const calls: [string, unknown][] = [];
  const reports: [string, unknown][] = [];
  const local = new Map<string, string>();
  if (opts.legacy !== undefined) local.set(LEGACY_TOKEN_KEY, opts.legacy);
  const gates: (() => void)[] = [];
  const store = createTokenStore({
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === "gateway_token_get") return opts.getFails ? Promise.reject("locked") : Promise.resolve(opts.stored ?? null);
      if (opts.setFails) return Promise.reject("store not ready");
      return new Promise<void>((r) => gates.push(r));
    },
    storage: { getItem: (k) => local.get(k) ?? null, removeItem: (k) => void local.delete(k) },
    report: (type, data) => reports.push([type, data]),
  });
  const release = async () => {
    while (gates.length) {
      gates.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
  };
  return { store, calls, reports, local, release };
}

describe("gateway token", () => {
  it("reads the sealed token; none or a failed read gives an empty one", async () => {
    expect(await setup({ stored: "s3cret" }).store.load()).toBe("s3cret");
    expect(await setup({ stored: null }).store.load()).toBe("");
    const failing = setup({ getFails: true });
    expect(await failing.store.load()).toBe("");
    expect(failing.reports).toEqual([["gateway_token_failed", { command: "gateway_token_get", error: "locked" }]]);
  });

  it("moves a token left in local storage once, removing it only after it is sealed", async () => {
    const s = setup({ legacy: "old-token" });
    const loading = s.store.load();
    await new Promise((r) => setTimeout(r, 0));
    expect(s.local.has(LEGACY_TOKEN_KEY)).toBe(true);
    await s.release();
    expect(await loading).toBe("old-token");
    expect(s.calls).toEqual([["gateway_token_set", { token: "old-token" }]]);
    expect(s.local.has(LEGACY_TOKEN_KEY)).toBe(false);

    const failing = setup({ legacy: "old-token", setFails: true });
    expect(await failing.store.load()).toBe("old-token");
    expect(failing.local.get(LEGACY_TOKEN_KEY)).toBe("old-token");
    expect(JSON.stringify(failing.reports)).not.toContain("old-token");
  });

  it("saves one at a time; only the latest typed value waits", async () => {
    const s = setup();
    const done = [s.store.save("a"), s.store.save("ab"), s.store.save("abc")];
    await s.release();
    await Promise.all(done);
    expect(s.calls).toEqual([
      ["gateway_token_set", { token: "a" }],
      ["gateway_token_set", { token: "abc" }],
    ]);
  });
});
