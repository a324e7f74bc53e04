// The meeting's images with their descriptions: described while the AI is ready, by the hosted
// account when the meeting runs on one, with what the meeting is about as the describer's context.
import { useCallback, useEffect, useMemo, useRef } from "preact/hooks";
import type { EngineState } from "../engines/engine";
import type { CaptionPhase, HistoryLine } from "../engines/captions";
import { accountStream } from "../engines/hosted";
import type { FolderTarget, SaveTrace } from "../folder/useMeetingSaves";
import { makeDirectDescriber, type DescribeImage } from "./describe";
import { makeHostedDescriber, type DescribeLatch } from "./hostedDescribe";
import { useImages, type ImagesValue } from "./useImages";
import { describeLang, describeLangName, transcriptTail } from "./visual";

export interface MeetingImagesInputs {
  target: FolderTarget;
  engineState: EngineState;
  captionsPhase: CaptionPhase;
  history: readonly HistoryLine[];
  startedAt: number | null;
  sawLive: boolean;
  aiReady: boolean;
  yourLang: string;
  name: string;
  topic: string;
  /** The gateway's address and token: a change may mend what made the hosted account refuse. */
  gateway: string;
  trace: SaveTrace;
}

export interface MeetingImages {
  images: ImagesValue;
  /** A new hosted meeting asks for descriptions again after an earlier refusal. */
  resetDescribeLatch(): void;
}

export function useMeetingImages(inputs: MeetingImagesInputs): MeetingImages {
  const { aiReady, trace, gateway } = inputs;
  // Hosted descriptions refused for the account (401, 403, 503) stay off until its next meeting.
  const describeLatch = useRef<DescribeLatch>({ status: null });
  const describeContext = useRef({ lang: "", langName: "", name: "", topic: "", transcriptTail: [] as string[] });
  describeContext.current = {
    lang: describeLang(inputs.yourLang),
    langName: describeLangName(inputs.yourLang),
    name: inputs.name.trim(),
    topic: inputs.topic.trim(),
    transcriptTail: transcriptTail(inputs.history),
  };
  const describeImage = useMemo<DescribeImage | null>(() => {
    if (!aiReady) return null;
    const direct = makeDirectDescriber(() => describeContext.current, trace);
    const hosted = makeHostedDescriber(describeLatch.current, () => describeContext.current, trace);
    return (image) => (accountStream.get().mode === "account" ? hosted : direct)(image);
  }, [aiReady, trace]);
  const lastGateway = useRef(gateway);
  useEffect(() => {
    if (lastGateway.current === gateway) return;
    lastGateway.current = gateway;
    const wasSet = describeLatch.current.status !== null;
    describeLatch.current.status = null;
    if (wasSet && accountStream.get().mode === "account") trace("vision_latch_reset", {});
  }, [gateway, trace]);
  const imagesLive = inputs.engineState !== "disconnected" && inputs.captionsPhase !== "ended";
  const images = useImages({
    target: inputs.target,
    live: imagesLive && inputs.startedAt !== null,
    enabled: imagesLive && inputs.sawLive,
    describeImage,
    trace,
  });
  const resetDescribeLatch = useCallback(() => {
    describeLatch.current.status = null;
  }, []);
  return { images, resetDescribeLatch };
}
