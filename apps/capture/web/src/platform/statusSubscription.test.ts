import { describe, expect, it, vi } from "vitest";
import type { BridgeEvent, Unlisten } from "./bridge";
import { isRecord, subscribeStatus } from "./statusSubscription";

type Status = { status: string };
const accept = (v: unknown): v is Status => isRecord(v) && typeof v.status === "string";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function harness() {
  const order: string[] = [];
  let handler: ((e: BridgeEvent) => void) | undefined;
  const registration = deferred<Unlisten>();
  const answer = deferred<unknown>();
  const unlisten = vi.fn();
  const report = vi.fn();
  const applied: Status[] = [];
  const deps = {
    listen: (event: string, h: (e: BridgeEvent) => void) => {
      order.push("listen:" + event);
      handler = h;
      return registration.promise;
    },
    invoke: (cmd: string) => {
      order.push("invoke:" + cmd);
      return answer.promise;
    },
    report,
  };
  const stop = subscribeStatus(deps, {
    event: "login:status",
    command: "login_status_get",
    failureType: "login_failed",
    accept,
    apply: (s) => applied.push(s),
  });
  const fire = (payload: unknown) => handler!({ event: "login:status", id: 1, payload });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { order, registration, answer, unlisten, report, applied, stop, fire, flush };
}

describe("status subscription", () => {
  it("asks the command only after the listener is registered, and applies its answer", async () => {
    const h = harness();
    await h.flush();
    expect(h.order).toEqual(["listen:login:status"]);
    h.registration.resolve(h.unlisten);
    await h.flush();
    expect(h.order).toEqual(["listen:login:status", "invoke:login_status_get"]);
    h.answer.resolve({ status: "signedOut" });
    await h.flush();
    expect(h.applied).toEqual([{ status: "signedOut" }]);
  });

  it("drops an answer that arrives after an event", async () => {
    const h = harness();
    h.registration.resolve(h.unlisten);
    await h.flush();
    h.fire({ status: "signedIn" });
    h.answer.resolve({ status: "loading" });
    await h.flush();
    expect(h.applied).toEqual([{ status: "signedIn" }]);
  });

  it("ignores payloads that are not a status, and they do not block the answer", async () => {
    const h = harness();
    h.registration.resolve(h.unlisten);
    await h.flush();
    h.fire("nonsense");
    h.fire({ status: 3 });
    h.answer.resolve({ status: "signedOut" });
    await h.flush();
    expect(h.applied).toEqual([{ status: "signedOut" }]);
  });

  it("reports a failed command and still follows events", async () => {
    const h = harness();
    h.registration.resolve(h.unlisten);
    await h.flush();
    h.answer.reject("Sign-in is not set up");
    await h.flush();
    expect(h.report).toHaveBeenCalledWith({
      type: "login_failed",
      data: { command: "login_status_get", error: "Sign-in is not set up" },
    });
    h.fire({ status: "signedIn" });
    expect(h.applied).toEqual([{ status: "signedIn" }]);
  });

  it("stopped before the registration resolves: unlistens then, asks nothing", async () => {
    const h = harness();
    h.stop();
    h.registration.resolve(h.unlisten);
    await h.flush();
    expect(h.unlisten).toHaveBeenCalledTimes(1);
    expect(h.order).toEqual(["listen:login:status"]);
  });
});
