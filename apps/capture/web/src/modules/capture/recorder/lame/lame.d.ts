// The one export of the encoder copy beside this file that the recorder uses.
export class Mp3Encoder {
  constructor(channels: number, sampleRate: number, kbps: number);
  /** MP3 bytes of whatever whole frames the samples complete; may be empty. */
  encodeBuffer(left: Int16Array, right?: Int16Array): Int8Array;
  flush(): Int8Array;
}
