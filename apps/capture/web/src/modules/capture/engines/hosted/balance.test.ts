import { describe, expect, it } from "vitest";
import { translate } from "../../../../platform/i18n/translator";
import { balanceLine, billingUrl, creditsStop, readBalance, withPhotosLeft, withPhotosUsedUp, type AccountBalance } from "./balance";

const t = (key: Parameters<typeof translate>[1], params?: Record<string, unknown>) => translate("en", key, params);
const MIN = 60_000;
const AT = 1_700_000_000_000;
const answer = (extra: Record<string, unknown> = {}) => ({ id: "ev1", hours: { balance_min: 3 }, photos: { left: 5 }, ...extra });
const credits = (c: unknown) => answer({ credits: c });
const line = (b: AccountBalance | null, afterMs = 0) => {
  const l = balanceLine(b!, AT + afterMs, t, "en-GB");
  return l.link ? `${l.text} [${l.link.text}]` : l.text;
};

describe("account balance", () => {
  it.each<[string, unknown]>([
    ["not an object", "x"],
    ["no id", { hours: { balance_min: 1 }, photos: { left: 1 } }],
    ["photos left -1", answer({ photos: { left: -1 } })],
    ["fractional minutes", answer({ hours: { balance_min: 1.5 } })],
    ["minutes beyond a billion", answer({ hours: { balance_min: 1_000_000_001 } })],
    ["photos not an object", answer({ photos: 3 })],
  ])("no balance: %s", (_, a) => {
    expect(readBalance(a, AT)).toBeNull();
  });

  it.each<[string, unknown]>([
    ["a fifth key", { left: 10, minute: 1, photo: 1, limit: 0, extra: 1 }],
    ["minute 0", { left: 10, minute: 0, photo: 1, limit: 0 }],
    ["limit above 100,000", { left: 10, minute: 1, photo: 1, limit: 100_001 }],
    ["a missing key", { left: 10, minute: 1, photo: 1 }],
  ])("credits ignored (%s): the line shows minutes and photos", (_, c) => {
    const b = readBalance(credits(c), AT);
    expect(b?.credits).toBeUndefined();
    expect(line(b)).toBe("3 minutes · 5 photos left");
  });

  it("minutes count down to 0 and never below; photo texts and the buy link", () => {
    const b = readBalance(answer(), AT)!;
    expect([0, 1, 2, 3, 10].map((m) => line(b, m * MIN + 59_000))).toEqual([
      "3 minutes · 5 photos left",
      "2 minutes · 5 photos left",
      "1 minute · 5 photos left",
      "0 minutes · 5 photos left",
      "0 minutes · 5 photos left",
    ]);
    expect(line(withPhotosLeft(b, "ev1", 1))).toBe("3 minutes · 1 photo left");
    expect(line(withPhotosLeft(b, "ev1", 0))).toBe("3 minutes · You've used your photos. [Buy more photos]");
    // Another event's count, or a count that is not a whole number, changes nothing.
    expect(withPhotosLeft(b, "ev2", 0)).toBe(b);
    expect(withPhotosLeft(b, "ev1", 2.5)).toBe(b);
  });

  it("credits count down by minutes and photos, floored at -limit", () => {
    const b = readBalance(credits({ left: 150, minute: 100, photo: 10, limit: 50 }), AT)!;
    expect(line(b)).toBe("150 credits left · about 1 min");
    expect(line(b, 1 * MIN)).toBe("50 credits left · recording goes on for up to 1 min more [Top up]");
    expect(line(b, 2 * MIN)).toBe("\u221250 credits · recording stops now [Top up]");
    // Two photos described: 20 credits.
    expect(line(withPhotosLeft(b, "ev1", 3))).toBe("130 credits left · about 1 min");
    // Used up: the credits read exactly -limit from now on.
    const used = withPhotosUsedUp(b, "ev1", AT);
    expect([used.photos, line(used)]).toEqual([0, "\u221250 credits · recording stops now [Top up]"]);
  });

  it.each<[string, Record<string, number>, string]>([
    ["limit 0, below a minute: the amount alone", { left: 50, minute: 100, photo: 1, limit: 0 }, "50 credits left [Top up]"],
    ["one credit", { left: 1, minute: 100, photo: 1, limit: 10 }, "1 credit left · recording stops now [Top up]"],
    ["minus one", { left: -1, minute: 100, photo: 1, limit: 10 }, "\u22121 credit · recording stops now [Top up]"],
    ["zero with limit 0", { left: 0, minute: 100, photo: 1, limit: 0 }, "0 credits left · recording stops now [Top up]"],
    ["thousands", { left: 12345, minute: 10, photo: 1, limit: 0 }, "12,345 credits left · about 1,234 min"],
  ])("credit line: %s", (_, c, want) => {
    expect(line(readBalance(credits(c), AT))).toBe(want);
  });

  it("credits stop only for max_duration near the floor", () => {
    const b = readBalance(credits({ left: 150, minute: 100, photo: 10, limit: 50 }), AT)!;
    expect(creditsStop(b, "max_duration", AT)).toBeNull(); // 150 + 50 > 100
    expect(creditsStop(b, "max_duration", AT + MIN)).toEqual({ limit: 50, minute: 100 }); // 50 + 50
    expect(creditsStop(b, "idle", AT + 5 * MIN)).toBeNull();
    expect(creditsStop(readBalance(answer(), AT), "max_duration", AT)).toBeNull();
  });

  it.each([
    ["zonte.example", "https://zonte.example/account/billing"],
    ["zonte.example:8443//", "https://zonte.example:8443/account/billing"],
    ["localhost:3000", "http://localhost:3000/account/billing"],
    ["localhost", "http://localhost/account/billing"],
    ["", null],
    [undefined, null],
  ])("billing page of %j", (site, want) => {
    expect(billingUrl(site)).toBe(want);
  });
});
