// Where the hosted-account engine joins the engine selector: the hosted engine on the meeting's
// audio graph, and the page's account stream record.
import { accountStreamOps, ACCOUNT_STATUS_TEXTS, makeUseRelay } from "./hosted";
import { hostedAudioSource } from "../audio/liveGraph";
import type { HostedSeam } from "./selector";

export const hostedSeam: HostedSeam = {
  useHosted: makeUseRelay({ audio: hostedAudioSource }),
  toCloud: accountStreamOps.toCloud,
  toAccount: accountStreamOps.toAccount,
  setEvent: accountStreamOps.setEvent,
  statusTexts: ACCOUNT_STATUS_TEXTS,
};
