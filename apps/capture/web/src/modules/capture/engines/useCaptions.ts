import { useEffect, useRef, useState } from "preact/hooks";
import { foldCaption, freshFold, type CaptionSource, type CaptionsState } from "./captions";

/**
 * The captions state of the current stream. Starts afresh when the stream id changes, when the
 * reset count changes (not on the first render) and whenever it is not enabled; while enabled it
 * folds every message of the source.
 */
export function useCaptions(
  source: CaptionSource,
  enabled: boolean,
  resetCount: number,
  streamId: string | null,
  translationsShown: boolean,
): CaptionsState {
  const [fold, setFold] = useState(freshFold);
  const first = useRef(true);
  const lastReset = useRef(resetCount);
  const lastStream = useRef(streamId);

  // Declared before the subscription so a reset lands before the replayed messages are folded.
  useEffect(() => {
    const resetBumped = lastReset.current !== resetCount;
    const streamChanged = lastStream.current !== streamId;
    lastReset.current = resetCount;
    lastStream.current = streamId;
    if (first.current) {
      first.current = false;
      if (enabled) return;
    }
    if (!enabled || resetBumped || streamChanged) setFold(freshFold());
  }, [enabled, resetCount, streamId]);

  useEffect(() => {
    if (!enabled) return;
    return source.subscribe((e) =>
      setFold((f) => foldCaption(f, e.data, { translationsShown, now: Date.now })),
    );
  }, [source, enabled, translationsShown, streamId]);

  return fold.state;
}
