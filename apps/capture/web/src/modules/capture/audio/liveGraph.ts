// The direct engine's audio graph: the microphone and the computer's sound (played from the back
// end's system-sound chunks) into one or two legs, each with a 24 kHz node (meters, recorder) and a
// 16 kHz node whose frames become the live parcels. Nothing in the graph reaches the loudspeakers.
import pcmWorkletUrl from "./pcm-worklet.ts?worker&url";
import systemPlayerWorkletUrl from "./system-player-worklet.ts?worker&url";
import { channel as openChannel, invoke } from "../../../platform/bridge";
import type { LegNode, MicMute } from "../engines/engine";
import { ParcelAccumulator, type Leg } from "./parcels";
import { trackMicMute } from "./micMute";
import type { HostedAudioGraph, HostedAudioRequest, HostedAudioSource, PcmLeg } from "../engines/hosted/audioSource";

type Trace = (type: string, data: Record<string, unknown>) => void;

/** A leg's pcm-processor node with the last level it reported. */
export class PcmLegNode implements LegNode {
  private peak = 0;
  private readonly frames: MessageChannel | null;

  /**
   * `onFrame` null: no frames reach the page (the node is made with `portsOnly`, so only a
   * recorder's port gets them). `meters` false: the node was made without levels.
   */
  constructor(
    readonly node: AudioWorkletNode,
    onFrame: ((frame: ArrayBuffer) => void) | null,
    meters: boolean,
  ) {
    node.port.onmessage = meters
      ? (e: MessageEvent) => {
          const m = e.data as { type?: string; peak?: number };
          if (m && m.type === "meter" && typeof m.peak === "number") this.peak = m.peak;
        }
      : null;
    if (onFrame === null) {
      this.frames = null;
      return;
    }
    this.frames = new MessageChannel();
    this.frames.port2.onmessage = (e: MessageEvent) => {
      if (e.data instanceof ArrayBuffer) onFrame(e.data);
    };
    node.port.postMessage({ type: "attach-pcm-port", pcmPort: this.frames.port1 }, [this.frames.port1]);
  }

  lastPeak(): number {
    return this.peak;
  }

  /** Where copies of this node's frames go (the leg's recorder). */
  attachRecorderPort(port: MessagePort): void {
    this.node.port.postMessage({ type: "attach-recorder-port", recorderPort: port }, [port]);
  }

  close(): void {
    this.node.disconnect();
    this.node.port.onmessage = null;
    this.node.port.close();
    if (this.frames !== null) {
      this.frames.port2.onmessage = null;
      this.frames.port2.close();
    }
  }
}

export interface LiveAudioOptions {
  deviceId: string | undefined;
  includeMic: boolean;
  dual: boolean;
  onParcel(leg: Leg, parcel: Uint8Array): void;
  trace: Trace;
  onMicMute(m: MicMute): void;
}

export interface LiveAudio {
  node: PcmLegNode;
  themNode: PcmLegNode | null;
  context: AudioContext;
  stop(): void;
}

export const WORKLET_URLS = { pcm: pcmWorkletUrl, systemPlayer: systemPlayerWorkletUrl };

interface GraphOptions<L> {
  deviceId: string | undefined;
  includeMic: boolean;
  dual: boolean;
  trace: Trace;
  onMicMute(m: MicMute): void;
  /** Marks the pcm-processor module's loading too (the hosted engine's start-up steps). */
  markPcmWorklet?: boolean;
  cancelled?(): boolean;
  /** A leg's nodes; `undo` takes their clean-up. */
  makeLeg(context: AudioContext, leg: Leg, undo: (f: () => void) => void): L;
  /** The nodes a source feeding the leg connects to. */
  inputs(leg: L): AudioNode[];
}

interface Graph<L> {
  context: AudioContext;
  you: L;
  them: L | null;
  stop(): void;
}

/**
 * The meeting's graph, shared by both engines: context, the legs' nodes, the microphone into
 * "you", the computer's sound (system-player, gain 24, compressor) into "them" or "you", and the
 * back end's system-sound channel. Any failure cleans up what was built and rejects with it.
 */
async function buildGraph<L>(o: GraphOptions<L>): Promise<Graph<L>> {
  const undo: (() => void)[] = [];
  const cleanUp = () => {
    while (undo.length > 0) {
      try {
        undo.pop()!();
      } catch {
        /* clean-up goes on */
      }
    }
  };
  const step = (name: string, at: string) => o.trace("startup_step", { step: name, at });
  const checkCancel = () => {
    if (o.cancelled?.()) throw new DOMException("The meeting's start was cancelled", "AbortError");
  };
  try {
    const context = new AudioContext();
    undo.push(() => void context.close().catch(() => undefined));
    context.onstatechange = () => {
      o.trace("audio_ctx", { state: context.state });
      if (context.state === "suspended" || (context.state as string) === "interrupted") {
        context.resume().catch(() => undefined);
      }
    };
    if (context.state === "suspended") context.resume().catch(() => undefined);

    if (o.markPcmWorklet) step("pcm_worklet", "enter");
    await context.audioWorklet.addModule(pcmWorkletUrl);
    if (o.markPcmWorklet) step("pcm_worklet", "ok");
    checkCancel();

    const you = o.makeLeg(context, "you", (f) => undo.push(f));
    const them = o.dual ? o.makeLeg(context, "them", (f) => undo.push(f)) : null;
    const feed = (source: AudioNode, leg: L) => {
      for (const input of o.inputs(leg)) source.connect(input);
    };

    if (o.includeMic) {
      step("getusermedia", "enter");
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: o.deviceId ? { deviceId: { exact: o.deviceId } } : true,
      });
      undo.push(() => stream.getTracks().forEach((t) => t.stop()));
      step("getusermedia", "ok");
      checkCancel();
      const mic = context.createMediaStreamSource(stream);
      undo.push(() => mic.disconnect());
      feed(mic, you);
      const stopMute = trackMicMute(stream, o.trace, o.onMicMute);
      undo.push(stopMute);
    }

    step("system_worklet", "enter");
    await context.audioWorklet.addModule(systemPlayerWorkletUrl);
    step("system_worklet", "ok");
    checkCancel();
    const player = new AudioWorkletNode(context, "system-player", { numberOfInputs: 0, outputChannelCount: [1] });
    const gain = new GainNode(context, { gain: 24 });
    const compressor = new DynamicsCompressorNode(context, {
      threshold: -6,
      knee: 0,
      ratio: 20,
      attack: 0.003,
      release: 0.1,
    });
    player.connect(gain);
    gain.connect(compressor);
    feed(compressor, them ?? you);

    const chunks = openChannel((message) => {
      let bytes: ArrayBuffer | null = null;
      if (message instanceof ArrayBuffer) bytes = message;
      else if (ArrayBuffer.isView(message)) {
        const v = message as ArrayBufferView;
        bytes = v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength) as ArrayBuffer;
      }
      if (bytes !== null) player.port.postMessage(bytes, [bytes]);
    });
    undo.push(() => {
      player.disconnect();
      gain.disconnect();
      compressor.disconnect();
      player.port.close();
    });
    step("tap_invoke", "enter");
    await invoke("meeting_system_connect", { channel: chunks });
    undo.push(() => void invoke("meeting_system_disconnect").catch(() => undefined));
    step("tap_invoke", "ok");
    checkCancel();

    let stopped = false;
    return {
      context,
      you,
      them,
      stop() {
        if (stopped) return;
        stopped = true;
        cleanUp();
      },
    };
  } catch (error) {
    cleanUp();
    throw error;
  }
}

interface PcmNodeOptions {
  targetRate: number;
  frameMs?: number;
  meters?: boolean;
  portsOnly?: boolean;
}

const pcmNode = (context: AudioContext, processorOptions: PcmNodeOptions) =>
  new AudioWorkletNode(context, "pcm-processor", { processorOptions, numberOfOutputs: 0 });

/** One parcel's length: the 16 kHz node hands over whole parcels, one message each. */
const PARCEL_MS = 100;

/**
 * The direct engine's graph: per leg a 24 kHz node (meters, recorder) and a 16 kHz node (parcels).
 * Every message from a node wakes the page's thread, so the 24 kHz node sends it levels only and
 * its 100 ms frames straight to the recorder's worker, and the 16 kHz node one message per parcel
 * without levels.
 */
export async function startLiveAudio(o: LiveAudioOptions): Promise<LiveAudio> {
  const graph = await buildGraph({
    ...o,
    makeLeg(context, leg, undo) {
      const out24 = new PcmLegNode(pcmNode(context, { targetRate: 24000, frameMs: PARCEL_MS, portsOnly: true }), null, true);
      undo(() => out24.close());
      const parcels = new ParcelAccumulator((p) => o.onParcel(leg, p));
      const out16Node = pcmNode(context, { targetRate: 16000, frameMs: PARCEL_MS, meters: false, portsOnly: true });
      const out16 = new PcmLegNode(out16Node, (frame) => parcels.push(frame), false);
      undo(() => out16.close());
      return { out24, out16 };
    },
    inputs: (l) => [l.out24.node, l.out16.node],
  });
  return { node: graph.you.out24, themNode: graph.them?.out24 ?? null, context: graph.context, stop: graph.stop };
}

/** A hosted leg: its one 24 kHz node, whose frames go to the hosted transport's port once attached. */
class HostedLeg implements PcmLeg {
  private peak = 0;

  constructor(readonly node: AudioWorkletNode) {
    // Until the transport attaches its port, frames come here and are dropped; meters are kept.
    node.port.onmessage = (e: MessageEvent) => {
      const m = e.data as { type?: string; peak?: number };
      if (m && m.type === "meter" && typeof m.peak === "number") this.peak = m.peak;
    };
  }

  lastPeak(): number {
    return this.peak;
  }

  attachPcmPort(port: MessagePort): void {
    this.node.port.postMessage({ type: "attach-pcm-port", pcmPort: port }, [port]);
  }

  attachRecorderPort(port: MessagePort): void {
    this.node.port.postMessage({ type: "attach-recorder-port", recorderPort: port }, [port]);
  }

  close(): void {
    this.node.disconnect();
    this.node.port.onmessage = null;
    this.node.port.close();
  }
}

/** The hosted engine's sound: the same graph with one 24 kHz node per leg. */
export const hostedAudioSource: HostedAudioSource = {
  async open(r: HostedAudioRequest): Promise<HostedAudioGraph> {
    const graph = await buildGraph({
      deviceId: r.deviceId,
      includeMic: r.includeMic,
      dual: r.twoSided,
      trace: (type, data) => {
        if (type === "startup_step" && typeof data.step === "string" && (data.at === "enter" || data.at === "ok")) {
          r.step(data.step, data.at);
        } else r.trace(type, data);
      },
      onMicMute: r.onMicMute,
      markPcmWorklet: true,
      cancelled: r.cancelled,
      makeLeg(context, _leg, undo) {
        const leg = new HostedLeg(pcmNode(context, { targetRate: 24000 }));
        undo(() => leg.close());
        return leg;
      },
      inputs: (l) => [l.node],
    });
    return { you: graph.you, them: graph.them, cleanup: graph.stop };
  },
};
