// The notes header's fields of the meeting being set up or recorded.
export interface MeetingDetails {
  name: string;
  participants: string;
  topic: string;
  references: string;
}

export const EMPTY_DETAILS: MeetingDetails = { name: "", participants: "", topic: "", references: "" };
