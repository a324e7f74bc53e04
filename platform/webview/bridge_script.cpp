/*
 * Builds the JavaScript that gives a page its bridge to the shell. In the page, invoke posts a
 * JSON message with a fresh id and keeps the promise's two callbacks in `pending` until a reply
 * frame with that id reaches `deliver`; a failed post rejects at once. Event and channel frames go
 * to handlers held in two more maps, and an error in one handler is reported without stopping the
 * frames after it. invokeRaw takes another path, a fetch whose x-zonte-answer header tells how to
 * read the result. A second run in the same window returns early, so waiting calls and listeners
 * are kept.
 */
#include "platform/webview/bridge_script.h"

#include <nlohmann/json.hpp>

namespace zonte::webview {

namespace {
// Kept free of template literals so the label can be spliced in as a JSON string.
constexpr std::string_view script_body = R"JS(
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__ZONTE__")) return;
  performance.mark("zonte-bridge");
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zonte;
  const post = (message) => {
    if (!handler) throw new Error("zonte bridge: the shell is not reachable");
    handler.postMessage(JSON.stringify(message));
  };
  let nextCall = 1;
  let nextChannel = 1;
  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();

  const toArrayBuffer = (base64) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  };
  const report = (what, error) => { try { console.error("zonte bridge: " + what, error); } catch (_) {} };

  const deliver = (frames) => {
    for (const frame of frames) {
      if (frame.kind === "reply") {
        const call = pending.get(frame.id);
        if (!call) continue;
        pending.delete(frame.id);
        if (!frame.ok) call.reject(frame.value);
        else call.resolve(typeof frame.bytes === "string" ? toArrayBuffer(frame.bytes) : frame.value);
      } else if (frame.kind === "event") {
        const set = listeners.get(frame.event);
        if (!set) continue;
        for (const fn of Array.from(set)) {
          try { fn(frame.payload); } catch (error) { report("listener of " + frame.event + " failed", error); }
        }
      } else if (frame.kind === "channel") {
        const onmessage = channels.get(frame.id);
        if (!onmessage) continue;
        const message = typeof frame.bytes === "string" ? toArrayBuffer(frame.bytes) : frame.value;
        try { onmessage(message); } catch (error) { report("channel handler failed", error); }
      }
    }
  };
  Object.defineProperty(window, "__zonte_deliver__", { value: deliver, writable: false, configurable: false, enumerable: false });

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    try {
      post({ kind: "invoke", id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      pending.delete(id);
      reject(String(error && error.message ? error.message : error));
    }
  });

  const invokeRaw = async (cmd, body, headers) => {
    let response;
    try {
      response = await fetch(ORIGIN + "/__zonte__/raw/" + encodeURIComponent(String(cmd)), {
        method: "POST", body, headers: headers || {}, cache: "no-store",
      });
    } catch (error) {
      throw String(error && error.message ? error.message : error);
    }
    const answer = response.headers.get("x-zonte-answer");
    if (answer === "bytes") return await response.arrayBuffer();
    const value = await response.json();
    if (answer === "json") return value;
    throw value;
  };

  const listen = (event, fn) => {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    const entry = (payload) => fn(payload);
    set.add(entry);
    return () => { set.delete(entry); if (set.size === 0 && listeners.get(name) === set) listeners.delete(name); };
  };

  const emit = (event, payload, target) => {
    post({ kind: "emit", event: String(event), payload: payload === undefined ? null : payload,
           target: target === undefined || target === null ? null : String(target) });
  };

  const channel = (onmessage) => {
    const id = nextChannel++;
    channels.set(id, onmessage);
    return Object.freeze({ id, toJSON: () => ({ __zonte_channel__: id }) });
  };

  const host = Object.freeze({ label: LABEL, invoke, invokeRaw, listen, emit, channel });
  Object.defineProperty(window, "__ZONTE__", { value: host, writable: false, configurable: false, enumerable: true });
)JS";
}  // namespace

// Puts two constants in front of the fixed body and wraps the whole in a function called on the
// spot. The wrapper keeps LABEL, ORIGIN and the maps out of the page's global scope, and it is
// also what makes the body's early `return` legal, which would be a syntax error at the top level
// of a script.
std::string bridge_script(std::string_view window_label) {
  std::string script = "(() => {\nconst LABEL = ";
  // Dumping as JSON adds the quotes and escapes, so a label such as a"b becomes "a\"b" and stays
  // one string literal. The label must be valid UTF-8, because dump() throws on other bytes.
  script += nlohmann::json(std::string(window_label)).dump();
  script += ";\nconst ORIGIN = ";
  // Must come before the body, like LABEL: the body reads LABEL as soon as it runs, and ORIGIN
  // when a raw call is made.
  script += nlohmann::json(std::string(page_origin)).dump();
  script += ";\n";
  script += script_body;
  // The leading newline keeps the closing brace off the body's last line, whatever that line ends
  // with.
  script += "\n})();\n";
  return script;
}

}  // namespace zonte::webview
