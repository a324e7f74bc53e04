// The main page's modules, fixed at build time and in this order.
import type { ComponentType, FunctionComponent } from "preact";
import type { MessageKey } from "../platform/i18n/translator";
import type { Route } from "../platform/shellServices";
import { FolderSearchIcon, MicIcon } from "../platform/ui/icons";
import { CaptureViewPlaceholder, MeetingsFolderCard, MeetingsSettingsPlaceholder, MeetingsViewPlaceholder } from "./placeholders";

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
}

export const MODULES: readonly ModuleDescriptor[] = [
  {
    id: "capture",
    title: "Capture",
    icon: MicIcon,
    View: CaptureViewPlaceholder,
    home: {
      primaryAction: {
        label: "capture.home.startMeeting",
        onInvoke: (navigate) => navigate({ module: "capture", params: { view: "live" } }),
      },
      cards: [{ id: "meetings-folder", Component: MeetingsFolderCard }],
    },
    storage: { root: "Zonte", meetings: "Zonte/events" },
  },
  {
    id: "meetings",
    title: "Meetings",
    icon: FolderSearchIcon,
    View: MeetingsViewPlaceholder,
    settings: { Section: MeetingsSettingsPlaceholder },
  },
];
