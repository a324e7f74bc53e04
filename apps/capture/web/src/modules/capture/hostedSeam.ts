// Where the hosted-account engine joins the engine selector. Until that engine is part of the
// pages, an account meeting is refused with the start failure text and nothing is recorded.
import { useUnavailableEngine } from "./engine";
import type { HostedSeam } from "./selector";

export const hostedSeam: HostedSeam = {
  useHosted: useUnavailableEngine,
  toCloud: () => undefined,
  toAccount: () => undefined,
  setEvent: () => undefined,
};
