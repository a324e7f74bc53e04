import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Locale, Translate } from "./i18n/translator";
import type { DiagnosticHandler } from "./diagnostics";
import type { MeetingBus } from "./meetingBus";

/** What a module tells the shell about its work; the shell keeps the last record per module. */
export interface ModuleStatus {
  busy: boolean;
  label?: string;
  pending?: boolean;
  stopLabel?: string;
  stop?: () => void;
  gatewayLocked?: boolean;
}

export interface Route {
  module: string;
  params?: Record<string, unknown>;
}

export interface GatewaySettings {
  serverUrl: string;
  token: string;
  setServerUrl(value: string): void;
  setToken(value: string): void;
}

/** The services the shell hands every module it mounts. */
export interface ShellServices {
  settings: GatewaySettings;
  navigate(route: Route): void;
  appVersion?: string;
  openSettings(): void;
  locale: Locale;
  setLocale(locale: Locale): void;
  t: Translate;
  onDiagnostic(handler: DiagnosticHandler): () => void;
  meeting: MeetingBus;
  reportStatus(status: ModuleStatus): void;
}

export const ShellServicesContext = createContext<ShellServices | null>(null);

export const USE_SHELL_OUTSIDE =
  "useShell() called outside <Shell>: modules are mounted by the shell, never rendered on their own";

export function useShell(): ShellServices {
  const services = useContext(ShellServicesContext);
  if (!services) throw new Error(USE_SHELL_OUTSIDE);
  return services;
}
