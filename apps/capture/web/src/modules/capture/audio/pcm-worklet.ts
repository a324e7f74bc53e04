// Audio worklet "pcm-processor": turns its input into frames of 16-bit samples at the node's target
// rate (20 ms, or the node's `frameMs`) and reports the input's level as it changes, at most 20
// times a second (unless the node's `meters` is false).
/// <reference path="./worklet-scope.d.ts" />
import { PcmCore } from "./pcmCore";

interface PcmProcessorOptions {
  targetRate?: number;
  frameMs?: number;
  meters?: boolean;
  /** Frames go to the attached ports only; without one they are not posted at all. */
  portsOnly?: boolean;
}

class PcmProcessor extends AudioWorkletProcessor {
  private pcmPort: MessagePort | null = null;
  private recorderPort: MessagePort | null = null;
  private readonly core: PcmCore;

  constructor(options?: AudioWorkletNodeOptions) {
    super(options);
    const o = (options?.processorOptions ?? {}) as PcmProcessorOptions;
    const targetRate = Number(o.targetRate) || 24000;
    const portsOnly = o.portsOnly === true;
    this.core = new PcmCore(
      sampleRate,
      targetRate,
      {
        frame: (bytes) => {
          const consumer = this.pcmPort ?? (portsOnly ? null : this.port);
          // The recorder gets a copy when the frame has another consumer; a frame moves without copying.
          if (this.recorderPort) {
            const copy = consumer ? bytes.slice(0) : bytes;
            this.recorderPort.postMessage(copy, [copy]);
          }
          if (consumer) consumer.postMessage(bytes, [bytes]);
        },
        meter: (peak) => this.port.postMessage({ type: "meter", peak }),
      },
      { frameMs: Number(o.frameMs) || undefined, meters: o.meters !== false },
    );
    this.port.onmessage = (e: MessageEvent) => {
      const m = e.data as { type?: string; pcmPort?: MessagePort; recorderPort?: MessagePort };
      if (m?.type === "attach-pcm-port" && m.pcmPort) this.pcmPort = m.pcmPort;
      else if (m?.type === "attach-recorder-port" && m.recorderPort) this.recorderPort = m.recorderPort;
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel) this.core.process(channel);
    return true;
  }
}

registerProcessor("pcm-processor", PcmProcessor);
