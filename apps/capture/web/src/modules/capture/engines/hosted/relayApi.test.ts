import { describe, expect, it } from "vitest";
import { apiUrl, audioInUrl, audioSubprotocols } from "./relayApi";

describe("hosted addresses", () => {
  it("replaces the server's own path and encodes the event id", () => {
    expect(apiUrl("https://h.example/some/path?q=1", "/api/events")).toBe("https://h.example/api/events");
    expect(audioInUrl("https://h.example:8443/x", "a b/c", "you")).toBe("wss://h.example:8443/api/audio-in/a%20b%2Fc?speaker=you");
    expect(audioInUrl("http://127.0.0.1:9000", "e1", null)).toBe("ws://127.0.0.1:9000/api/audio-in/e1");
  });

  it.each([
    ["zk_live.abc-123_XYZ~", true],
    ["key with space", false],
    ["key,comma", false],
    ["ключ", false],
    ["", false],
    ["a/b", false],
  ])("key %j travels in a subprotocol: %s", (key, ok) => {
    expect(audioSubprotocols(key)).toEqual(ok ? ["presenter", "presenter." + key] : null);
  });
});
