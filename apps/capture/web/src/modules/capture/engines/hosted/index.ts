// The hosted-account engine and what the rest of the page uses of a hosted meeting.
export { makeUseRelay, type RelayEngineOptions } from "./useRelay";
export type { HostedAudioGraph, HostedAudioRequest, HostedAudioSource, PcmLeg } from "./audioSource";
export {
  accountStream,
  accountStreamOps,
  captionStreamAddress,
  toAccount,
  toCloud,
  withEvent,
  withoutKey,
  type AccountStreamRecord,
} from "./accountStream";
export { useSessionCaptionSource } from "./captionStream";
export { ACCOUNT_STATUS_TEXTS, KEY_NOT_SENDABLE, MISSING_EVENT_ID, RelayHttpError, confirmSaved } from "./relayApi";
export {
  accountBalance,
  creditsStop,
  notePhotosLeft,
  notePhotosUsedUp,
  withPhotosLeft,
  withPhotosUsedUp,
  type AccountBalance,
} from "./balance";
export { BalanceLine, openBillingPage, useAccountBalance } from "./BalanceLine";
export { useObservable } from "./observable";
