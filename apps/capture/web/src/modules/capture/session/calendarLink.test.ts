import { describe, expect, it } from "vitest";
import { NO_PREFILL, prefill } from "./calendarLink";

const empty = { name: "", participants: "" };
const event = {
  id: "ev1",
  title: "  Board meeting ",
  attendees: [{ name: " Ada ", email: "ada@x.no" }, { email: "bo@x.no" }, { name: "", email: " " }],
};

describe("calendar prefill", () => {
  it("changes nothing without an event", () => {
    expect(prefill(empty, null, NO_PREFILL)).toBeNull();
  });

  it("fills empty details from the event; nameless attendees give their address", () => {
    expect(prefill(empty, event, NO_PREFILL)).toEqual({
      patch: { name: "Board meeting", participants: "Ada, bo@x.no" },
      memory: { eventId: "ev1", name: "Board meeting", participants: "Ada, bo@x.no" },
    });
  });

  it("never fills the name from an untitled event, and fills only what counts as empty", () => {
    expect(prefill(empty, { ...event, title: "(no title)" }, NO_PREFILL)?.patch).toEqual({ participants: "Ada, bo@x.no" });
    expect(prefill({ name: "Mine", participants: " " }, event, NO_PREFILL)?.patch).toEqual({ participants: "Ada, bo@x.no" });
    expect(prefill({ name: "Mine", participants: "Us" }, event, NO_PREFILL)).toBeNull();
    expect(prefill(empty, { id: "e", title: "", attendees: [] }, NO_PREFILL)).toBeNull();
  });

  it("replaces an earlier prefill but not what the user typed over it", () => {
    const first = prefill(empty, event, NO_PREFILL)!;
    const next = { id: "ev2", title: "Standup", attendees: [{ email: "c@x.no" }] };
    const second = prefill({ name: "Board meeting", participants: "Ada, bo@x.no" }, next, first.memory);
    expect(second).toEqual({
      patch: { name: "Standup", participants: "c@x.no" },
      memory: { eventId: "ev2", name: "Standup", participants: "c@x.no" },
    });
    expect(prefill({ name: "Board meeting!", participants: "Ada, bo@x.no" }, next, first.memory)?.patch).toEqual({
      participants: "c@x.no",
    });
  });

  it("keeps the earlier prefilled value of a field not filled now", () => {
    const first = prefill(empty, event, NO_PREFILL)!;
    const second = prefill({ name: "Board meeting", participants: "typed" }, { id: "ev3", title: "Retro" }, first.memory);
    expect(second?.memory).toEqual({ eventId: "ev3", name: "Retro", participants: "Ada, bo@x.no" });
  });
});
