// The shell's plug-ins as the pages use them. Each operation is a command of the bridge named
// "plugin:<plug-in>|<operation>"; the shell routes these to its plug-ins after the capability check
// for the calling window. Paths with a base folder are resolved by the shell against that folder.
import { invoke, invokeRaw } from "./bridge";

export type BaseDir = "document" | "home";

export interface FsOptions {
  baseDir?: BaseDir;
}

const enc = new TextEncoder();

function fileHeaders(path: string, options: object): Record<string, string> {
  return { path: encodeURIComponent(path), options: JSON.stringify(options) };
}

function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (answer instanceof Uint8Array) return answer;
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw new Error("the file answer was not bytes");
}

/** Application: the program's version. */
export const app = {
  version: () => invoke<string>("plugin:app|version"),
};

/** Path: the user's known folders. */
export const path = {
  documentDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "document", path: "" }),
  homeDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "home", path: "" }),
};

/** Opener: hands a URL or a path to the system. */
export const opener = {
  openUrl: (url: string) => invoke<void>("plugin:opener|open_url", { url }),
  openPath: (path: string) => invoke<void>("plugin:opener|open_path", { path }),
};

/** File system, scoped by the window's capabilities (the main page: below Documents/Zonte). */
export const fs = {
  mkdir: (path: string, options: FsOptions & { recursive?: boolean } = {}) =>
    invoke<void>("plugin:fs|mkdir", { path, options }),
  readFile: async (path: string, options: FsOptions = {}) =>
    toBytes(await invoke("plugin:fs|read_file", { path, options })),
  readTextFile: async (path: string, options: FsOptions = {}) =>
    new TextDecoder().decode(toBytes(await invoke("plugin:fs|read_file", { path, options }))),
  rename: (oldPath: string, newPath: string, options: { oldPathBaseDir?: BaseDir; newPathBaseDir?: BaseDir } = {}) =>
    invoke<void>("plugin:fs|rename", { oldPath, newPath, options }),
  writeFile: (path: string, data: Uint8Array, options: FsOptions & { append?: boolean; create?: boolean } = {}) =>
    invokeRaw<void>("plugin:fs|write_file", data, fileHeaders(path, options)),
  writeTextFile: (path: string, text: string, options: FsOptions & { append?: boolean; create?: boolean } = {}) =>
    invokeRaw<void>("plugin:fs|write_text_file", enc.encode(text), fileHeaders(path, options)),
  /** Opens a handle for writing; write through it with `write`, then `close` it. */
  open: (path: string, options: FsOptions & { append?: boolean; create?: boolean; truncate?: boolean } = {}) =>
    invoke<number>("plugin:fs|open", { path, options }),
  write: (rid: number, data: Uint8Array) => invokeRaw<number>("plugin:fs|write", data, { rid: String(rid) }),
  close: (rid: number) => invoke<void>("plugin:fs|close", { rid }),
};

export interface WebResponseHead {
  rid: number;
  status: number;
  statusText: string;
  headers: [string, string][];
  url: string;
}

/** Web requests sent by the shell (not the page's own network stack). */
export const http = {
  send: (request: { method: string; url: string; headers?: [string, string][]; body?: string }) =>
    invoke<WebResponseHead>("plugin:http|fetch", { request }),
  /** Sends raw bytes as the body (a file): the request's description travels beside them, encoded once. */
  sendBytes: (request: { method: string; url: string; headers?: [string, string][] }, body: Uint8Array) =>
    invokeRaw<WebResponseHead>("plugin:http|fetch", body, { request: encodeURIComponent(JSON.stringify(request)) }),
  readBody: async (rid: number) => toBytes(await invoke("plugin:http|fetch_read_body", { rid })),
  cancel: (rid: number) => invoke<void>("plugin:http|fetch_cancel", { rid }),
};
