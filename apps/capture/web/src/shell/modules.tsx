// The main page's modules, fixed at build time and in this order.
import type { ComponentType, FunctionComponent } from "preact";
import type { MessageKey } from "../platform/i18n/translator";
import type { Route } from "../platform/shellServices";
import { meetingsModule } from "../modules/meetings/module";
import { captureModule } from "../modules/capture/module";
import { makeUseCaptureEngine } from "../modules/capture/engines/selector";
import { hostedSeam } from "../modules/capture/engines/hostedSeam";

export interface ModuleDescriptor {
  id: string;
  title: string;
  icon: FunctionComponent;
  View?: ComponentType<{ params?: Record<string, unknown> }>;
  Activity?: ComponentType<{ children: preact.ComponentChildren }>;
  home?: {
    primaryAction?: { label: MessageKey; onInvoke(navigate: (route: Route) => void): void };
    cards: { id: string; Component: ComponentType }[];
  };
  storage?: { root: string; meetings: string };
  settings?: { Section: ComponentType };
  bar?: { Component: ComponentType };
  windows?: { label: string; sourceDir: string }[];
}

/** The module list around a given Capture module (the page-test build scripts its engine). */
export function buildModules(capture: ModuleDescriptor): ModuleDescriptor[] {
  return [
    capture,
    meetingsModule(),
  ];
}

export const MODULES: readonly ModuleDescriptor[] = buildModules(captureModule({ useEngine: makeUseCaptureEngine(hostedSeam) }));
