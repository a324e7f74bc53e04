// Audio worklet "system-player": plays the back end's system-sound chunks (mono 24 kHz 16-bit)
// on channel 0 of its output at the context's rate.
/// <reference path="./worklet-scope.d.ts" />
import { PlayerRing } from "./playerCore";

class SystemPlayer extends AudioWorkletProcessor {
  private readonly ring = new PlayerRing(sampleRate);

  constructor(options?: AudioWorkletNodeOptions) {
    super(options);
    this.port.onmessage = (e: MessageEvent) => {
      const d = e.data as unknown;
      if (d instanceof ArrayBuffer) this.ring.push(d);
      else if (ArrayBuffer.isView(d)) this.ring.push(d.buffer.slice(d.byteOffset, d.byteOffset + d.byteLength) as ArrayBuffer);
    };
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0]?.[0];
    if (out) this.ring.fill(out);
    return true;
  }
}

registerProcessor("system-player", SystemPlayer);
