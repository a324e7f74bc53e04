import type { Translate } from "../platform/i18n/translator";
import type { ModuleStatus } from "../platform/shellServices";
import { Button, StatusBadge } from "../platform/ui/components";
import type { ModuleDescriptor } from "./modules";

export function SessionStrip(props: {
  t: Translate;
  modules: readonly ModuleDescriptor[];
  busy: readonly string[];
  statuses: Record<string, ModuleStatus>;
}) {
  if (props.busy.length === 0) return null;
  return (
    <div class="session-strip" data-testid="session-strip">
      {props.busy.map((id) => {
        const m = props.modules.find((x) => x.id === id);
        const s = props.statuses[id];
        return (
          <div class="session-item" key={id} data-module={id}>
            <span class="session-title">{m?.title ?? id}</span>
            {s?.label && <StatusBadge pending={s.pending}>{s.label}</StatusBadge>}
            {s?.stopLabel && (
              <Button size="sm" look={s.pending ? "outline" : "destructive"} onClick={() => s.stop?.()}>
                {s.stopLabel}
              </Button>
            )}
          </div>
        );
      })}
    </div>
  );
}
