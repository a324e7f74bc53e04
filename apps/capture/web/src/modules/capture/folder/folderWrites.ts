// Writes into Documents through the fs plug-in: one promise chain per file keeps writes in order,
// appends add to the end (creating the file), whole files go through "<name>.tmp" and a rename so
// a failed write never leaves a half-written file where the old one was.
import { fs } from "../../../platform/plugins";

export const MEETINGS_FOLDER = "Zonte/events";
const DOCS = { baseDir: "document" as const };

/** Runs queued steps one after another; a failed step never stops the ones after it. */
export class WriteChain {
  private tail: Promise<void> = Promise.resolve();

  /** Queues a step; the promise settles (never fails) when it and every step before it are done. */
  queue(step: () => Promise<void>): Promise<void> {
    this.tail = this.tail.then(step).catch(() => undefined);
    return this.tail;
  }

  /** Settles when everything queued so far is done. */
  get idle(): Promise<void> {
    return this.tail;
  }
}

export function makeFolder(path: string): Promise<void> {
  return fs.mkdir(path, { ...DOCS, recursive: true });
}

export function appendText(path: string, text: string): Promise<void> {
  return fs.writeTextFile(path, text, { ...DOCS, append: true, create: true });
}

export function writeText(path: string, text: string): Promise<void> {
  return fs.writeTextFile(path, text, { ...DOCS, create: true });
}

/** Writes the whole file next to it and renames it over the target in one step. */
export async function replaceText(path: string, text: string): Promise<void> {
  const tmp = path + ".tmp";
  await writeText(tmp, text);
  await fs.rename(tmp, path, { oldPathBaseDir: "document", newPathBaseDir: "document" });
}

export async function readText(path: string): Promise<string> {
  return fs.readTextFile(path, DOCS);
}

export function folderPath(folderName: string, root = MEETINGS_FOLDER): string {
  return `${root}/${folderName}`;
}
