import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { channel, emit, emitTo, invoke, listen, listenWhileMounted, windowLabel, type ZonteHost } from "./bridge";

function fakeHost() {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  let registered = 0;
  const host: ZonteHost = {
    label: "main",
    invoke: vi.fn((cmd: string) =>
      cmd === "index_status" ? Promise.reject({ code: -32001, message: "off" }) : Promise.resolve({ cmd }),
    ),
    invokeRaw: vi.fn(() => Promise.resolve(null)),
    listen: vi.fn((event: string, h: (p: unknown) => void) => {
      registered++;
      const set = handlers.get(event) ?? new Set();
      set.add(h);
      handlers.set(event, set);
      return () => void set.delete(h);
    }),
    emit: vi.fn(),
    channel: vi.fn((onmessage) => ({ id: 7, toJSON: () => ({ __zonte_channel__: 7 }) , onmessage })),
  };
  const fire = (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload));
  return { host, fire, count: (e: string) => handlers.get(e)?.size ?? 0, registered: () => registered };
}

describe("bridge", () => {
  let f: ReturnType<typeof fakeHost>;
  beforeEach(() => {
    f = fakeHost();
    vi.stubGlobal("window", { __ZONTE__: f.host });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("passes commands through and failure values unchanged", async () => {
    expect(windowLabel()).toBe("main");
    await expect(invoke("greet", { name: "x" })).resolves.toEqual({ cmd: "greet" });
    expect(f.host.invoke).toHaveBeenCalledWith("greet", { name: "x" });
    await expect(invoke("set_busy")).resolves.toBeTruthy();
    expect(f.host.invoke).toHaveBeenLastCalledWith("set_busy", {});
    await expect(invoke("index_status")).rejects.toEqual({ code: -32001, message: "off" });
  });

  it("rejects clearly when the page runs outside the shell", async () => {
    vi.stubGlobal("window", {});
    await expect(invoke("greet")).rejects.toThrow("the Zonte shell bridge is not available in this page");
  });

  it("delivers events with their name and a growing id, until unlistened", async () => {
    const seen: unknown[] = [];
    const off = await listen("login:status", (e) => seen.push(e));
    f.fire("login:status", { status: "signedIn" });
    f.fire("login:status", { status: "signedOut" });
    off();
    off();
    f.fire("login:status", { status: "late" });
    expect(seen).toHaveLength(2);
    const [a, b] = seen as { event: string; id: number; payload: unknown }[];
    expect(a).toMatchObject({ event: "login:status", payload: { status: "signedIn" } });
    expect(b.id).toBeGreaterThan(a.id);
    expect(f.count("login:status")).toBe(0);
  });

  it("a hook that unmounts before the registration resolves still removes its handler", async () => {
    const handler = vi.fn();
    const stop = listenWhileMounted("menu:quit", handler);
    stop();
    await Promise.resolve();
    await Promise.resolve();
    expect(f.count("menu:quit")).toBe(0);
    f.fire("menu:quit", null);
    expect(handler).not.toHaveBeenCalled();
  });

  it("emits to all windows or to one, and hands channels over", async () => {
    await emit("panel:show-main", { a: 1 });
    await emitTo("panel", "panel:snapshot", { v: 1 });
    expect(f.host.emit).toHaveBeenNthCalledWith(1, "panel:show-main", { a: 1 });
    expect(f.host.emit).toHaveBeenNthCalledWith(2, "panel:snapshot", { v: 1 }, "panel");
    const ch = channel(() => undefined);
    expect(JSON.stringify({ channel: ch })).toBe('{"channel":{"__zonte_channel__":7}}');
  });
});
