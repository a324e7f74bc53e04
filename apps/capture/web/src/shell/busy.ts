import type { ModuleStatus } from "../platform/shellServices";

/** Ids of the modules whose last status is busy, in module order. */
export function busyList(moduleIds: readonly string[], statuses: Readonly<Record<string, ModuleStatus | undefined>>): string[] {
  return moduleIds.filter((id) => statuses[id]?.busy === true);
}

/** One text per busy list; module ids never hold the NUL character that separates them. */
export function busyKey(list: readonly string[]): string {
  return list.join("\u0000");
}
