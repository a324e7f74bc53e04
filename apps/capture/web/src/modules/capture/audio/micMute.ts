// Microphone-muted accounting: how long the system held the microphone away during the meeting.
import type { MicMute } from "../engines/engine";

export const UNMUTED: MicMute = Object.freeze({ muted: false, closedMs: 0, since: null }) as MicMute;

export function openSpan(m: MicMute, now: number): MicMute {
  return m.since !== null ? m : { muted: true, closedMs: m.closedMs, since: now };
}

export function closeSpan(m: MicMute, now: number): MicMute {
  return m.since === null ? { ...m, muted: false } : { muted: false, closedMs: m.closedMs + (now - m.since), since: null };
}

type Trace = (type: string, data: Record<string, unknown>) => void;

/** Watches the microphone's tracks; answers the operation that stops watching (closing any open span). */
export function trackMicMute(
  stream: MediaStream,
  trace: Trace,
  onChange: (m: MicMute) => void,
  now: () => number = Date.now,
): () => void {
  let state = UNMUTED;
  const set = (next: MicMute) => {
    state = next;
    onChange(next);
  };
  const offs: (() => void)[] = [];
  for (const track of stream.getAudioTracks()) {
    const onMute = () => {
      trace("mic_track", { at: "mute", readyState: track.readyState });
      set(openSpan(state, now()));
    };
    const onUnmute = () => {
      trace("mic_track", { at: "unmute", readyState: track.readyState });
      set(closeSpan(state, now()));
    };
    track.addEventListener("mute", onMute);
    track.addEventListener("unmute", onUnmute);
    offs.push(() => {
      track.removeEventListener("mute", onMute);
      track.removeEventListener("unmute", onUnmute);
    });
    if (track.muted) {
      trace("mic_track", { at: "mute", readyState: track.readyState, initial: true });
      set(openSpan(state, now()));
    }
  }
  return () => {
    for (const off of offs) off();
    if (state.since !== null) set(closeSpan(state, now()));
  };
}
