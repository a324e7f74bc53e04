// Audio worklet "pcm-processor": turns its input into 20 ms frames of 16-bit samples at the
// node's target rate and reports the input's level about 30 times a second.
/// <reference path="./worklet-scope.d.ts" />
import { PcmCore } from "./pcmCore";

class PcmProcessor extends AudioWorkletProcessor {
  private pcmPort: MessagePort | null = null;
  private recorderPort: MessagePort | null = null;
  private readonly core: PcmCore;

  constructor(options?: AudioWorkletNodeOptions) {
    super(options);
    const targetRate = Number((options?.processorOptions as { targetRate?: number } | undefined)?.targetRate) || 24000;
    this.core = new PcmCore(sampleRate, targetRate, {
      frame: (bytes) => {
        // The recorder gets a copy; the frame itself moves to its consumer without copying.
        if (this.recorderPort) {
          const copy = bytes.slice(0);
          this.recorderPort.postMessage(copy, [copy]);
        }
        (this.pcmPort ?? this.port).postMessage(bytes, [bytes]);
      },
      meter: (peak) => this.port.postMessage({ type: "meter", peak }),
    });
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
