// The Capture module as the shell registers it.
import type { ModuleDescriptor } from "../../shell/modules";
import { MicIcon } from "../../platform/ui/icons";
import { makeCaptureSession, type TraceSink } from "./session/CaptureSession";
import { CaptureView } from "./CaptureView";
import { CurrentMeetingCard, LastMeetingCard, MeetingsFolderCard, ProcessingCard } from "./HomeCards";
import type { UseCaptureEngine } from "./engines/engine";

export function captureModule(options: { useEngine: UseCaptureEngine; onTrace?: TraceSink }): ModuleDescriptor {
  return {
    id: "capture",
    title: "Capture",
    icon: MicIcon,
    View: CaptureView,
    Activity: makeCaptureSession(options),
    home: {
      primaryAction: {
        label: "capture.home.startMeeting",
        onInvoke: (navigate) => navigate({ module: "capture", params: { view: "live" } }),
      },
      cards: [
        { id: "current-meeting", Component: CurrentMeetingCard },
        { id: "last-meeting", Component: LastMeetingCard },
        { id: "processing", Component: ProcessingCard },
        { id: "meetings-folder", Component: MeetingsFolderCard },
      ],
    },
    storage: { root: "Zonte", meetings: "Zonte/events" },
    windows: [{ label: "panel", sourceDir: "modules/capture/panel" }],
  };
}
