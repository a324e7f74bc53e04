// The balance line of the live area and the billing page opener.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../../../platform/bridge";
import { opener } from "../../../../platform/plugins";
import { formatTag } from "../../../../platform/i18n/translator";
import { useShell } from "../../../../platform/shellServices";
import { accountStream } from "./accountStream";
import { accountBalance, balanceLine, billingUrl, type AccountBalance } from "./balance";
import { useObservable } from "./observable";

/** Opens the account's billing page in the system browser; any failure does nothing. */
export async function openBillingPage(): Promise<void> {
  try {
    const status = await invoke<{ site?: unknown } | null>("zonte_connect_status_get");
    const url = billingUrl(status?.site);
    if (url) await opener.openUrl(url);
  } catch (error) {
    console.warn("[balance] billing page not opened:", error);
  }
}

/** The balance, offered only while it belongs to the hosted event the page is on. */
export function useAccountBalance(): AccountBalance | null {
  const record = useObservable(accountStream);
  const balance = useObservable(accountBalance);
  return balance !== null && record.mode === "account" && record.eventId === balance.eventId ? balance : null;
}

export function BalanceLine({ balance }: { balance: AccountBalance }) {
  const { t, locale } = useShell();
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, [balance]);
  const line = balanceLine(balance, now, t, formatTag(locale));
  return (
    <div class="balance-line" data-testid="balance-line">
      <span data-testid="balance-text">{line.text}</span>
      {line.link && (
        <>
          {" "}
          <a
            href="#"
            data-testid="balance-link"
            onClick={(e) => {
              e.preventDefault();
              void openBillingPage();
            }}
          >
            {line.link.text}
          </a>
        </>
      )}
    </div>
  );
}
