// The Account section: setup import with a confirm step, signing in, and the hosted-account box.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../platform/bridge";
import type { Translate } from "../../platform/i18n/translator";
import { opener } from "../../platform/plugins";
import { isRecord } from "../../platform/statusSubscription";
import { Button, cn } from "../../platform/ui/components";
import { siteHost, type LoginStatus } from "../account";
import { destinationText, hostedFailure, ownCloudUrl, storageLine } from "./accountTexts";
import { hostedAccountSetup, type ConnectStatus, type HostedConnect } from "./useHostedConnect";
// The program logo of the icon set; the page build gives it its own hashed file under /assets/.
import logo from "../../../../icons/128x128.png";

type Report = (type: string, data: Record<string, unknown>) => void;
const SETUP_READ_LIMIT = 65_537;
const failureText = (e: unknown) => (typeof e === "string" ? e : isRecord(e) && typeof e.message === "string" ? e.message : String(e));

async function readPicked(files: FileList): Promise<{ name: string; text: string }[]> {
  const out = [];
  for (const f of Array.from(files)) out.push({ name: f.name, text: await f.slice(0, SETUP_READ_LIMIT).text() });
  return out;
}

/** "Import setup files…" as a button or a link; pick, check, confirm, save. */
function SetupImport(props: { t: Translate; link?: boolean }) {
  const { t } = props;
  type State = { kind: "idle" } | { kind: "checking" } | { kind: "saving" } | { kind: "confirm"; files: { name: string; text: string }[]; preview: Record<string, unknown> };
  const [state, setState] = useState<State>({ kind: "idle" });
  const [error, setError] = useState<string>();
  const input = useRef<HTMLInputElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  // In the commit that shows the confirm step, so a key pressed then cannot reach another button.
  useLayoutEffect(() => {
    if (state.kind === "confirm") cancelRef.current?.focus();
  }, [state.kind]);

  const picked = async (list: FileList | null) => {
    if (!list || list.length === 0) return;
    setError(undefined);
    setState({ kind: "checking" });
    try {
      const files = await readPicked(list);
      const preview = await invoke("setup_check", { files });
      setState({ kind: "confirm", files, preview: isRecord(preview) ? preview : {} });
    } catch (e) {
      setState({ kind: "idle" });
      setError(failureText(e));
    } finally {
      if (input.current) input.current.value = "";
    }
  };
  const save = async (files: { name: string; text: string }[]) => {
    setError(undefined);
    setState({ kind: "saving" });
    try {
      await invoke("setup_save", { files });
    } catch (e) {
      setError(failureText(e));
    }
    setState({ kind: "idle" });
  };

  let body;
  if (state.kind === "checking") body = <p class="muted">{t("shell.settings.loginSetupChecking")}</p>;
  else if (state.kind === "saving") body = <p class="muted">{t("shell.settings.loginSetupSaving")}</p>;
  else if (state.kind === "confirm") {
    const host = siteHost(state.preview.site);
    const text =
      typeof state.preview.site === "string" && host
        ? t("shell.settings.loginSetupConfirmZonteSite", { host, site: host })
        : destinationText(t, state.preview.destination, "confirm");
    const storage = storageLine(t, state.preview.destination);
    body = (
      <div class="setup-confirm" data-testid="setup-confirm">
        <p>{text}</p>
        {storage && <p class="muted">{storage}</p>}
        <div class="settings-buttons">
          <Button size="sm" onClick={() => void save(state.files)}>
            {t("shell.settings.loginSetupContinue")}
          </Button>
          <Button look="outline" size="sm" buttonRef={cancelRef} onClick={() => setState({ kind: "idle" })}>
            {t("shell.settings.loginSetupCancel")}
          </Button>
        </div>
      </div>
    );
  } else
    body = (
      <Button look={props.link ? "link" : "default"} size="sm" onClick={() => input.current?.click()}>
        {t(props.link ? "shell.settings.loginSetupImportOther" : "shell.settings.loginSetupImport")}
      </Button>
    );
  return (
    <div class="setup-import">
      <input ref={input} type="file" multiple accept=".json,application/json" hidden data-testid="setup-files" onChange={(e) => void picked(e.currentTarget.files)} />
      {body}
      {error && <p class="warning-text">{error}</p>}
    </div>
  );
}

function HostedBox(props: { t: Translate; hosted: HostedConnect; connect: ConnectStatus }) {
  const { t, connect } = props;
  const { action, failure, run } = props.hosted;
  const host = siteHost(connect.site);
  if (!host) return null;
  const shown = failure && hostedFailure(t, failure.text, failure.action);
  return (
    <>
      <fieldset class="hosted-box" data-testid="hosted-box">
        <legend>
          <img class="hosted-logo" src={logo} alt="" width={20} height={20} />
          Zonte
        </legend>
        {action === "connect" || connect.connecting ? (
          <p>
            {t("shell.settings.zonteConnecting", { site: host })}{" "}
            <Button look="outline" size="xs" onClick={props.hosted.cancel}>
              {t("shell.settings.loginCancel")}
            </Button>
          </p>
        ) : connect.connected ? (
          <p>
            ✓ {t("shell.settings.zonteConnected")} <code>{host}</code>{" "}
            <Button look="outline" size="xs" disabled={action !== undefined} onClick={() => void run("disconnect")}>
              {t("shell.settings.zonteDisconnect")}
            </Button>
          </p>
        ) : (
          <>
            <p class="muted">{t("shell.settings.zonteNotConnected")}</p>
            <Button class="full-width" disabled={action !== undefined} onClick={() => void run("connect")}>
              {t("shell.settings.zonteConnect")}
            </Button>
          </>
        )}
      </fieldset>
      {shown && (
        <div class="warning-text" role="alert">
          <p>{shown.text}</p>
          {shown.command && <code class="selectable">{shown.command}</code>}
        </div>
      )}
    </>
  );
}

export function AccountSection(props: { t: Translate; login: LoginStatus; report: Report; hosted: HostedConnect }) {
  const { t, login: s, report } = props;
  const connect = props.hosted.status;
  const hosted = hostedAccountSetup(s);

  const call = (command: string) => invoke(command).catch((error) => report("login_failed", { command, error }));
  const ms = s.provider === "microsoft";
  const ready = s.direct === true && s.setup?.state === "ready" ? s.setup.destination : undefined;
  const storage = ready !== undefined ? storageLine(t, ready) : undefined;
  const signIn = (
    <Button size="sm" onClick={() => void call("login_sign_in")}>
      {t(ms ? "shell.settings.loginSignInMicrosoft" : "shell.settings.loginSignIn")}
    </Button>
  );

  let body;
  if (s.supported !== true) body = <p class="muted">{t("shell.settings.loginUnsupported")}</p>;
  else if (hosted) {
    body = (
      <>
        <p>{destinationText(t, s.setup?.destination ?? { vendor: "zonte" }, "destination", connect?.site)}</p>
        {connect && <HostedBox t={t} hosted={props.hosted} connect={connect} />}
        {connect?.site ? (
          <div class="own-cloud">
            <strong>{t("shell.settings.ownCloudTitle")}</strong>
            <p class="muted">{t("shell.settings.ownCloudText", { product: "Zonte" })}</p>
            <Button
              look="outline"
              size="xs"
              onClick={() => opener.openUrl(ownCloudUrl(connect.site!)).catch((error) => report("login_failed", { command: "open_url", error }))}
            >
              {t("shell.settings.ownCloudLink")}
            </Button>
            <SetupImport t={t} link />
          </div>
        ) : (
          <SetupImport t={t} link />
        )}
      </>
    );
  } else if (s.direct === true && s.setup?.state !== "ready") {
    const reason = s.setup?.state === "invalid" && s.setup.reason ? s.setup.reason : t("shell.settings.loginSetupNone");
    body = (
      <>
        <p class="muted">{reason}</p>
        <SetupImport t={t} />
      </>
    );
  } else if (s.configured !== true || s.status === "unavailable") body = <p class="muted">{t("shell.settings.loginNoClient")}</p>;
  else if (s.status === "signedOut") {
    const name =
      ready !== undefined
        ? destinationText(t, ready, "destination")
        : ms
          ? t("shell.settings.loginProviderMicrosoft")
          : s.signInDomain
            ? t("shell.settings.loginProviderDomain", { domain: s.signInDomain })
            : t("shell.settings.loginProvider");
    body = (
      <>
        <p class="account-row">
          <span>{name}</span> {signIn}
        </p>
        {storage && <p class="muted">{storage}</p>}
        {ready !== undefined && <SetupImport t={t} link />}
      </>
    );
  } else if (s.status === "loading") body = <p class="muted">{t("shell.settings.loginLoading")}</p>;
  else if (s.status === "signingIn")
    body = (
      <p>
        {t(ms ? "shell.settings.loginSigningInMicrosoft" : "shell.settings.loginSigningIn")}{" "}
        <Button look="outline" size="xs" onClick={() => void call("login_cancel")}>
          {t("shell.settings.loginCancel")}
        </Button>
      </p>
    );
  else if (s.status === "needsSignIn")
    body = (
      <>
        <p class="warning-text">{t("shell.settings.loginNeedsSignIn", { reason: s.reason ?? "" })}</p>
        <Button size="sm" onClick={() => void call("login_sign_in")}>
          {t("shell.settings.loginSignInAgain")}
        </Button>
        {ready !== undefined && <SetupImport t={t} link />}
      </>
    );
  else
    body = (
      <p>
        {t("shell.settings.loginSignedIn", { name: s.name ?? "", email: s.email ?? "" })}{" "}
        <Button look="outline" size="xs" onClick={() => void call("login_sign_out")}>
          {t("shell.settings.loginSignOut")}
        </Button>
      </p>
    );

  return (
    <section class={cn("settings-section")} data-testid="account-settings">
      <h3>{t("shell.settings.loginTitle")}</h3>
      {body}
      {ready !== undefined && s.supported === true && s.status !== "signedOut" && (
        <>
          <p class="muted">{destinationText(t, ready, "destination")}</p>
          {storage && <p class="muted">{storage}</p>}
        </>
      )}
      {s.lastError && <p class="warning-text">{t("shell.settings.loginLastError", { error: s.lastError })}</p>}
    </section>
  );
}
