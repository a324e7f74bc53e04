import { useEffect, useState } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { DEGRADED_HOLD_MS, LEG_SIDE, LEG_STATE_WORD, LEG_TITLE, downDelay, legState } from "./engines/legStatus";

import type { Translate } from "../../platform/i18n/translator";

type DotProps = { side: "you" | "them"; up: boolean | null; degraded: boolean; muted?: boolean };

export function LegStatusDot(props: DotProps) {
  return <LegStatusDotView {...props} t={useShell().t} />;
}

/** The dot for a page without the shell (the side panel). */
export function LegStatusDotView(props: DotProps & { t: Translate }) {
  const { t } = props;
  const [down, setDown] = useState(false);
  useEffect(() => {
    setDown(false);
    const delay = downDelay(props.up);
    if (delay === null) return;
    const timer = setTimeout(() => setDown(true), delay);
    return () => clearTimeout(timer);
  }, [props.up]);

  const [degradedShown, setDegradedShown] = useState(props.degraded);
  useEffect(() => {
    if (props.degraded) {
      setDegradedShown(true);
      return;
    }
    const timer = setTimeout(() => setDegradedShown(false), DEGRADED_HOLD_MS);
    return () => clearTimeout(timer);
  }, [props.degraded]);

  const state = legState(down, props.muted ?? false, degradedShown);
  return (
    <span class={`leg-dot leg-${state}`} data-leg={props.side} data-state={state} title={t(LEG_TITLE[state])} data-testid="leg-dot">
      <span class="sr-only">{`${t(LEG_SIDE[props.side])}: ${t(LEG_STATE_WORD[state])}`}</span>
    </span>
  );
}
