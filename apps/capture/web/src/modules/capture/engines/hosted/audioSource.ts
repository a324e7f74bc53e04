// What the hosted engine needs of the meeting's sound: one 24 kHz frame source per side whose
// frames can be sent to a message port. The audio graph itself (microphone, computer sound,
// worklets) is built elsewhere and handed in through this interface.
import type { LegNode, MicMute } from "../engine";

export interface PcmLeg extends LegNode {
  /** From now on the leg's 20 ms frames (960-byte buffers, transferred) go to this port. */
  attachPcmPort(port: MessagePort): void;
}

export interface HostedAudioGraph {
  you: PcmLeg;
  /** Present only when the meeting runs two sides. */
  them: PcmLeg | null;
  /** Releases the microphone and the computer's sound and closes the audio context; runs once. */
  cleanup(): void;
}

export interface HostedAudioRequest {
  twoSided: boolean;
  deviceId: string | undefined;
  includeMic: boolean;
  /** Marks the set-up steps ("pcm_worklet", "getusermedia", "system_worklet", "tap_invoke"). */
  step(step: string, at: "enter" | "ok"): void;
  trace(type: string, data: Record<string, unknown>): void;
  onMicMute(mute: MicMute): void;
  /** True once this start was superseded: the builder stops and cleans up at its next step. */
  cancelled(): boolean;
}

export interface HostedAudioSource {
  /** Fails with the platform's error (its name, for example "NotAllowedError", is kept). */
  open(request: HostedAudioRequest): Promise<HostedAudioGraph>;
}
