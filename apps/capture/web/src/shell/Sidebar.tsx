import type { Translate } from "../platform/i18n/translator";
import type { ModuleStatus, Route } from "../platform/shellServices";
import { Button, StatusBadge, cn } from "../platform/ui/components";
import { HomeIcon } from "../platform/ui/icons";
import type { ModuleDescriptor } from "./modules";
import { accountLine, type CalendarStatus, type LoginStatus } from "./account";
import { UpdateNotice } from "./UpdateNotice";
import type { UpdateState } from "./update";

export function Sidebar(props: {
  t: Translate;
  modules: readonly ModuleDescriptor[];
  route: Route;
  navigate(route: Route): void;
  statuses: Record<string, ModuleStatus>;
  login?: LoginStatus;
  connectSite: string | null;
  calendar?: CalendarStatus;
  update: UpdateState;
  busy: boolean;
  onApplyUpdate(): void;
  openSettings(): void;
  appVersion?: string;
}) {
  const { t } = props;
  const account = accountLine(t, props.login, props.connectSite);
  return (
    <aside class="sidebar">
      <div class="wordmark">{t("shell.wordmark")}</div>
      <nav aria-label={t("shell.sidebar.label")} class="nav">
        <a
          href="#"
          class={cn("nav-entry", props.route.module === "home" && "nav-current")}
          aria-current={props.route.module === "home" ? "page" : undefined}
          onClick={(e) => {
            e.preventDefault();
            props.navigate({ module: "home" });
          }}
        >
          <HomeIcon />
          <span>{t("shell.home.title")}</span>
        </a>
        {props.modules
          .filter((m) => m.View)
          .map((m) => {
            const status = props.statuses[m.id];
            const current = props.route.module === m.id;
            const Icon = m.icon;
            return (
              <a
                href="#"
                key={m.id}
                data-module={m.id}
                class={cn("nav-entry", current && "nav-current")}
                aria-current={current ? "page" : undefined}
                onClick={(e) => {
                  e.preventDefault();
                  props.navigate({ module: m.id });
                }}
              >
                <Icon />
                <span>{m.title}</span>
                {status?.busy && status.label && <StatusBadge pending={status.pending}>{status.label}</StatusBadge>}
              </a>
            );
          })}
      </nav>
      <div class="sidebar-foot">
        {account?.kind === "text" && <p class="account-line" data-testid="account-line">{account.text}</p>}
        {account?.kind === "button" && (
          <button
            type="button"
            class={cn("account-line", account.warning && "warning-text")}
            data-testid="account-line"
            title={account.title}
            onClick={props.openSettings}
          >
            {account.lines.map((line, i) => (
              <span class={i === 0 ? "account-first" : "account-second"} key={i}>
                {line}
              </span>
            ))}
          </button>
        )}
        {props.calendar?.providers
          .filter((p) => p.status === "needsReconnect")
          .map((p) => (
            <Button look="link" size="sm" class="warning-text" key={p.provider} onClick={props.openSettings}>
              {t("shell.calendar.needsReconnect", { provider: p.label })}
            </Button>
          ))}
        <UpdateNotice t={t} state={props.update} busy={props.busy} onApply={props.onApplyUpdate} />
        {props.appVersion !== undefined && (
          <div class="version" title={t("shell.sidebar.versionTitle", { version: props.appVersion })}>
            {t("shell.sidebar.version", { version: props.appVersion })}
          </div>
        )}
      </div>
    </aside>
  );
}
