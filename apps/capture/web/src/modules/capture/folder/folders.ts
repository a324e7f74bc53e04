// Opening the meetings folder, or one meeting's folder, with the system.
import { fs, opener, path } from "../../../platform/plugins";

async function eventsPath(parts: string[]): Promise<string> {
  const docs = (await path.documentDir()).replace(/[\\/]+$/, "");
  const sep = docs.includes("\\") ? "\\" : "/";
  return [docs, "Zonte", "events", ...parts].join(sep);
}

/** Makes Documents/Zonte/events (with parents) and opens it with the system. */
export async function openMeetingsFolder(): Promise<void> {
  try {
    await fs.mkdir("Zonte/events", { baseDir: "document", recursive: true });
    await opener.openPath(await eventsPath([]));
  } catch (error) {
    console.warn("[meetingsFolder]", error);
  }
}

/** Opens one meeting's folder; the writers make it, so a meeting without files has none to open. */
export async function openMeetingFolder(folderName: string): Promise<void> {
  let target = "(unresolved)";
  try {
    target = await eventsPath([folderName]);
    await opener.openPath(target);
  } catch (error) {
    console.warn("[openFolder]", target, error);
  }
}
