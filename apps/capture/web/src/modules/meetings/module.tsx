// The Meetings module as the shell registers it; its view and Settings section share one index client.
import type { ModuleDescriptor } from "../../shell/modules";
import { FolderSearchIcon } from "../../platform/ui/icons";
import { createIndexClient, type IndexClient } from "./client";
import { IndexSettingsSection } from "./IndexSettingsSection";
import { MeetingsView } from "./MeetingsView";

export function meetingsModule(client: IndexClient = createIndexClient()): ModuleDescriptor {
  return {
    id: "meetings",
    title: "Meetings",
    icon: FolderSearchIcon,
    View: () => <MeetingsView client={client} />,
    settings: { Section: () => <IndexSettingsSection client={client} /> },
  };
}
