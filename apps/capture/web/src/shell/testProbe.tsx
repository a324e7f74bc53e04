// Built only into the page-test build (vite --mode e2e): lets a browser test report a status record
// for the Capture module (over the module's own) and read the diagnostics bus.
import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import { useShell, type ModuleStatus, type Route } from "../platform/shellServices";
import type { ModuleDescriptor } from "./modules";
import type { CurrentMeeting } from "../platform/meetingBus";

type ProbeStatus = Omit<ModuleStatus, "stop">;

declare global {
  interface Window {
    __probe?: {
      report(status: ProbeStatus): void;
      stops: number;
      holdDiagnostics(): void;
      diagnostics: { type: string; data?: unknown }[];
      mountedAt: number;
      navigate(route: Route): void;
      meeting(): CurrentMeeting | undefined;
      /** Another module handing a folder to the meeting bus's syncer. */
      syncFolder(folderName: string): void;
    };
  }
}

function ProbeActivity({ children }: { children: ComponentChildren }) {
  const shell = useShell();
  useEffect(() => {
    const probe: NonNullable<Window["__probe"]> = {
      // Effects of one render run together, so this is also when the shell's timers started.
      mountedAt: Date.now(),
      stops: 0,
      diagnostics: [],
      report(status) {
        shell.reportStatus({ ...status, stop: () => void probe.stops++ });
      },
      navigate: (route) => shell.navigate(route),
      meeting: () => shell.meeting.getCurrent(),
      syncFolder: (folderName) => shell.meeting.syncFolder(folderName),
      holdDiagnostics() {
        shell.onDiagnostic(() => new Promise(() => undefined));
      },
    };
    shell.onDiagnostic((r) => void probe.diagnostics.push(r));
    window.__probe = probe;
  }, []);
  return <>{children}</>;
}

/** Puts the probe inside the Capture module's own activity. */
export function withProbe(modules: readonly ModuleDescriptor[]): ModuleDescriptor[] {
  return modules.map((m) => {
    if (m.id !== "capture") return m;
    const Inner = m.Activity;
    const Activity = ({ children }: { children: ComponentChildren }) =>
      Inner ? (
        <Inner>
          <ProbeActivity>{children}</ProbeActivity>
        </Inner>
      ) : (
        <ProbeActivity>{children}</ProbeActivity>
      );
    return { ...m, Activity };
  });
}
