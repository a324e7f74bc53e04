// A stand-in for the shell's window.__ZONTE__, installed before the page's scripts run. It answers
// commands from a script, records every call, lets the test emit events and push channel messages,
// and keeps an in-memory Documents folder for the file plug-in.

/** `bytes` answers raw bytes (given as base64), as a command with a binary reply does. */
export type Answer = { result: unknown } | { error: unknown } | { pending: true } | { bytes: string };

export interface FakeConfig {
  label?: string;
  /** Per command: one answer, or a list used in turn (the last one repeats). */
  answers?: Record<string, Answer | Answer[]>;
  documentDir?: string;
  homeDir?: string;
  docs?: Record<string, string>;
  /** Files of the Documents folder given as base64 (pictures). */
  binaryDocs?: Record<string, string>;
  /** Note each call's page time in callTimes (left off by default: it reads the page's clock). */
  timeCalls?: boolean;
}

export interface FakeCall {
  cmd: string;
  args?: unknown;
  headers?: Record<string, string>;
  body?: number[];
}

/** Runs inside the page: must not refer to anything outside itself. */
export function installFakeHost(config: FakeConfig) {
  const label = config.label ?? "main";
  const documentDir = config.documentDir ?? "/home/user/Documents";
  const answers: Record<string, Answer | Answer[]> = { ...(config.answers ?? {}) };
  const calls: FakeCall[] = [];
  // Page time (performance.now()) of each call, by its index in calls, when asked for.
  const callTimes: number[] = [];
  const noteTime = () => {
    if (config.timeCalls) callTimes[calls.length - 1] = performance.now();
  };
  const listens: string[] = [];
  const emitted: { event: string; payload: unknown; target?: string }[] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const channels = new Map<number, (m: unknown) => void>();
  const pending = new Map<string, { resolve(v: unknown): void; reject(e: unknown): void }[]>();
  const enc = new TextEncoder();
  const docs = new Map<string, Uint8Array>();
  const dirs = new Set<string>();
  for (const [p, text] of Object.entries(config.docs ?? {})) docs.set(p, enc.encode(text));
  for (const [p, b64] of Object.entries(config.binaryDocs ?? {})) docs.set(p, Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
  let nextChannel = 1;

  const clone = (v: unknown) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const docPath = (path: string, options?: { baseDir?: string }) => {
    if (options?.baseDir && options.baseDir !== "document") throw `unsupported base folder ${options.baseDir}`;
    if (path.startsWith("/") || path.split("/").includes("..")) throw `path outside Documents: ${path}`;
    return path;
  };

  function builtIn(cmd: string, args: any): { result: unknown } | undefined {
    switch (cmd) {
      case "plugin:app|version":
        return { result: "0.1.0" };
      case "plugin:path|resolve_directory":
        if (args.directory === "document") return { result: documentDir };
        if (args.directory === "home") return { result: config.homeDir ?? "/home/user" };
        throw `unknown folder ${args.directory}`;
      case "plugin:opener|open_path":
      case "plugin:opener|open_url":
        return { result: null };
      case "plugin:fs|mkdir": {
        const p = docPath(args.path, args.options);
        const parts = p.split("/");
        for (let i = 1; i <= parts.length; i++) dirs.add(parts.slice(0, i).join("/"));
        return { result: null };
      }
      case "plugin:fs|read_file": {
        const p = docPath(args.path, args.options);
        const bytes = docs.get(p);
        if (!bytes) throw `failed to open file at path: ${p}`;
        return { result: bytes.slice().buffer };
      }
      case "plugin:fs|rename": {
        const from = docPath(args.oldPath, { baseDir: args.options?.oldPathBaseDir });
        const to = docPath(args.newPath, { baseDir: args.options?.newPathBaseDir });
        const bytes = docs.get(from);
        if (!bytes) throw `failed to rename: ${from}`;
        docs.delete(from);
        docs.set(to, bytes);
        return { result: null };
      }
    }
    return undefined;
  }

  function answer(cmd: string, args: unknown): Promise<unknown> {
    let spec = answers[cmd];
    if (Array.isArray(spec)) spec = spec.length > 1 ? spec.shift()! : spec[0];
    if (!spec) {
      // A test that serves real web requests (a fake server on 127.0.0.1) exposes __zonteHttp:
      // the request then goes out from the test process, as the shell sends it from the program.
      const http = (window as any).__zonteHttp;
      if (cmd.startsWith("plugin:http|") && typeof http === "function") {
        return http(cmd, clone(args)).then((r: unknown) =>
          cmd === "plugin:http|fetch_read_body" ? Uint8Array.from(r as number[]).buffer : r,
        );
      }
      try {
        const b = builtIn(cmd, args);
        if (b) return Promise.resolve(b.result);
      } catch (e) {
        return Promise.reject(e);
      }
      return Promise.reject(`no answer scripted for ${cmd}`);
    }
    if ("pending" in spec) {
      return new Promise((resolve, reject) => {
        const list = pending.get(cmd) ?? [];
        list.push({ resolve, reject });
        pending.set(cmd, list);
      });
    }
    if ("error" in spec) return Promise.reject(clone(spec.error));
    if ("bytes" in spec) return Promise.resolve(Uint8Array.from(atob(spec.bytes), (c) => c.charCodeAt(0)).buffer);
    return Promise.resolve(clone(spec.result));
  }

  function deliver(event: string, payload: unknown) {
    for (const h of Array.from(listeners.get(event) ?? [])) h(clone(payload));
  }

  (window as any).__fake = {
    calls,
    callTimes,
    listens,
    emitted,
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    setAnswer(cmd: string, spec: Answer | Answer[]) {
      answers[cmd] = spec;
    },
    clearAnswer(cmd: string) {
      delete answers[cmd];
    },
    /** Settles the oldest pending call of cmd. */
    settle(cmd: string, spec: { result: unknown } | { error: unknown }) {
      const p = pending.get(cmd)?.shift();
      if (!p) throw new Error(`no pending ${cmd}`);
      if ("error" in spec) p.reject(spec.error);
      else p.resolve(spec.result);
    },
    fire: deliver,
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    push(id: number, message: unknown) {
      channels.get(id)?.(message);
    },
    readDoc: (p: string) => (docs.has(p) ? new TextDecoder().decode(docs.get(p)) : null),
    /** A file of the Documents folder as base64, or null. */
    readDocBytes: (p: string) => {
      const bytes = docs.get(p);
      if (!bytes) return null;
      let text = "";
      for (let i = 0; i < bytes.length; i += 32_768) text += String.fromCharCode(...bytes.subarray(i, i + 32_768));
      return btoa(text);
    },
    docNames: (prefix: string) => Array.from(docs.keys()).filter((k) => k.startsWith(prefix)),
    hasDir: (p: string) => dirs.has(p),
  };

  (window as any).__ZONTE__ = Object.freeze({
    label,
    invoke(cmd: string, args?: object) {
      calls.push({ cmd, args: clone(args) });
      noteTime();
      return answer(cmd, args);
    },
    invokeRaw(cmd: string, body: Uint8Array, headers: Record<string, string>) {
      calls.push({ cmd, headers: { ...headers }, body: Array.from(body) });
      noteTime();
      // A scripted answer (such as a failure) takes the place of the in-memory write.
      if (answers[cmd] === undefined && (cmd === "plugin:fs|write_file" || cmd === "plugin:fs|write_text_file")) {
        try {
          const options = JSON.parse(headers.options ?? "{}");
          const p = docPath(decodeURIComponent(headers.path), options);
          const old = options.append ? docs.get(p) ?? new Uint8Array() : new Uint8Array();
          const next = new Uint8Array(old.length + body.length);
          next.set(old);
          next.set(body, old.length);
          docs.set(p, next);
          return Promise.resolve(null);
        } catch (e) {
          return Promise.reject(e);
        }
      }
      // A file's bytes sent as a web request: to the test's fake server like any other request,
      // the description decoded as the shell decodes it and the bytes as base64.
      const http = (window as any).__zonteHttp;
      if (answers[cmd] === undefined && cmd === "plugin:http|fetch" && typeof http === "function") {
        let text = "";
        for (let i = 0; i < body.length; i += 32_768) text += String.fromCharCode(...body.subarray(i, i + 32_768));
        return http(cmd, { request: JSON.parse(decodeURIComponent(headers.request)), bodyBase64: btoa(text) });
      }
      return answer(cmd, undefined);
    },
    listen(event: string, handler: (p: unknown) => void) {
      listens.push(event);
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    emit(event: string, payload?: unknown, target?: string) {
      emitted.push({ event, payload: clone(payload), target });
      if (target === undefined || target === label) deliver(event, payload);
      // A test with two pages (main and panel) carries events to the other page's fake bus.
      const relay = (window as any).__zonteRelay;
      if (typeof relay === "function" && target !== label) relay(event, payload, target ?? null);
    },
    channel(onmessage: (m: unknown) => void) {
      const id = nextChannel++;
      channels.set(id, onmessage);
      return { id, toJSON: () => ({ __zonte_channel__: id }) };
    },
  });
}
