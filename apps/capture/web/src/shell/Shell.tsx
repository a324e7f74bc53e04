// The main window's frame: sidebar, session strip, the current view, Settings, the quit flow, the
// busy set reported to the back end and the periodic update check.
import type { ComponentChildren } from "preact";
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";
import { emit, invoke, listen, listenWhileMounted } from "../platform/bridge";
import { app } from "../platform/plugins";
import { createDiagnosticsBus, settleWithin, type Diagnostic } from "../platform/diagnostics";
import { createMeetingBus } from "../platform/meetingBus";
import { initialLocale, makeTranslator, storeLocale, type Locale } from "../platform/i18n/translator";
import { subscribeStatus } from "../platform/statusSubscription";
import {
  ShellServicesContext,
  type GatewaySettings,
  type ModuleStatus,
  type Route,
  type ShellServices,
} from "../platform/shellServices";
import { MODULES, type ModuleDescriptor } from "./modules";
import { busyKey, busyList } from "./busy";
import { updateReducer, type UpdateState } from "./update";
import { hostedAccountMode, isCalendarStatus, isLoginStatus, type CalendarStatus, type LoginStatus } from "./account";
import { Sidebar } from "./Sidebar";
import { SessionStrip } from "./SessionStrip";
import { HomeView } from "./HomeView";
import { QuitDialog, type QuitDialogState } from "./QuitDialog";
import { SettingsDialog } from "./SettingsDialog";
import { useHostedConnect } from "./settings/useHostedConnect";
import { createTokenStore } from "./gatewayToken";
import { newCalendarErrors } from "./settings/CalendarSection";
import type { DetectSettings } from "./settings/DetectSection";

export const UPDATE_FIRST_CHECK_MS = 5_000;
export const UPDATE_INTERVAL_MS = 14_400_000;
export const QUIT_DIAGNOSTICS_WAIT_MS = 500;
/** Told to the back end when this page has begun a quit, and when the user keeps the program after all. */
export const EV_QUITTING = "main:quitting";
export const EV_QUIT_CANCELLED = "main:quit-cancelled";
const SERVER_URL_KEY = "zonte-capture.serverUrl";

function readServerUrl(): string {
  try {
    return window.localStorage.getItem(SERVER_URL_KEY) ?? "";
  } catch {
    return "";
  }
}

const CLOSED_QUIT: QuitDialogState = { open: false, ending: false, error: undefined, running: [] };

export function Shell({ modules = MODULES }: { modules?: readonly ModuleDescriptor[] }) {
  const diagnostics = useMemo(() => createDiagnosticsBus(), []);
  const meeting = useMemo(() => createMeetingBus(), []);
  const report = useCallback((r: Diagnostic) => diagnostics.report(r), [diagnostics]);

  const [locale, setLocaleState] = useState<Locale>(initialLocale);
  const t = useMemo(() => makeTranslator(locale), [locale]);
  const setLocale = useCallback((next: Locale) => {
    storeLocale(next);
    setLocaleState(next);
  }, []);

  const [route, setRoute] = useState<Route>({ module: "home" });
  const [settingsOpen, setSettingsOpen] = useState(false);
  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const [appVersion, setAppVersion] = useState<string | undefined>(undefined);
  const [serverUrl, setServerUrlState] = useState(readServerUrl);
  // The gateway token is kept sealed by the back end; the page holds it in memory only.
  const [token, setTokenState] = useState("");
  const tokenEdited = useRef(false);
  const tokenStore = useMemo(
    () =>
      createTokenStore({
        invoke: (cmd, args) => invoke(cmd, args),
        storage: (() => {
          try {
            return window.localStorage;
          } catch {
            return undefined;
          }
        })(),
        report: (type, data) => void report({ type, data: data as Record<string, unknown> }),
      }),
    [report],
  );
  useEffect(() => {
    void tokenStore.load().then((value) => {
      if (!tokenEdited.current) setTokenState(value);
    });
  }, [tokenStore]);
  const setToken = useCallback(
    (value: string) => {
      tokenEdited.current = true;
      setTokenState(value);
      void tokenStore.save(value);
    },
    [tokenStore],
  );
  const settings = useMemo<GatewaySettings>(
    () => ({
      serverUrl,
      token,
      setServerUrl(value) {
        setServerUrlState(value);
        try {
          window.localStorage.setItem(SERVER_URL_KEY, value);
        } catch {
          /* kept for this page only */
        }
      },
      setToken,
    }),
    [serverUrl, token, setToken],
  );

  const [statuses, setStatuses] = useState<Record<string, ModuleStatus>>({});
  const moduleIds = useMemo(() => modules.map((m) => m.id), [modules]);
  const busy = useMemo(() => busyList(moduleIds, statuses), [moduleIds, statuses]);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const statusesRef = useRef(statuses);
  statusesRef.current = statuses;

  // Services per module, rebuilt when any member changes; reportStatus stays bound to the module.
  const services = useMemo(() => {
    const out: Record<string, ShellServices> = {};
    for (const m of modules) {
      out[m.id] = {
        settings,
        navigate: setRoute,
        appVersion,
        openSettings,
        locale,
        setLocale,
        t,
        onDiagnostic: diagnostics.onDiagnostic,
        meeting,
        reportStatus: (status) => setStatuses((prev) => ({ ...prev, [m.id]: status })),
      };
    }
    return out;
  }, [modules, settings, appVersion, openSettings, locale, setLocale, t, diagnostics, meeting]);

  // The busy set goes to the back end once at load and then only when it changes; after a failed
  // send the next change of the status table sends it again.
  const lastBusyKey = useRef<string | null>(null);
  useEffect(() => {
    const key = busyKey(busy);
    if (key === lastBusyKey.current) return;
    lastBusyKey.current = key;
    const modulesSent = busy.slice();
    invoke("set_busy", { modules: modulesSent }).catch((error) => {
      lastBusyKey.current = null;
      void report({ type: "set_busy_failed", data: { modules: modulesSent, error } });
    });
  }, [statuses, busy, report]);

  useEffect(() => {
    app.version().then(
      (v) => {
        if (typeof v === "string") setAppVersion(v);
      },
      () => undefined,
    );
  }, []);

  // Sign-in and calendar status for the account line and the notices.
  const [login, setLogin] = useState<LoginStatus | undefined>(undefined);
  const [calendar, setCalendar] = useState<CalendarStatus | undefined>(undefined);
  const hostedConnect = useHostedConnect(login, (type, data) => void report({ type, data }));
  useEffect(() => {
    const deps = { listen, invoke, report };
    const offLogin = subscribeStatus(deps, {
      event: "login:status",
      command: "login_status_get",
      failureType: "login_failed",
      accept: isLoginStatus,
      apply: setLogin,
    });
    const offCalendar = subscribeStatus(deps, {
      event: "calendar:status",
      command: "calendar_status_get",
      failureType: "calendar_failed",
      accept: isCalendarStatus,
      apply: setCalendar,
    });
    return () => {
      offLogin();
      offCalendar();
    };
  }, [report]);

  // Each new last error of a calendar provider is reported once.
  const calendarErrorsSeen = useRef(new Map<string, string>());
  useEffect(() => {
    if (!calendar) return;
    for (const { provider, error } of newCalendarErrors(calendar, calendarErrorsSeen.current))
      void report({ type: "calendar_failed", data: { command: "calendar_sync", provider, error } });
  }, [calendar, report]);
  const [detect, setDetect] = useState<DetectSettings | undefined>(undefined);

  // A hosted account shows its website's host; asked again after every new sign-in status.
  const [connectSite, setConnectSite] = useState<string | null>(null);
  useEffect(() => {
    if (!hostedAccountMode(login)) {
      setConnectSite(null);
      return;
    }
    let live = true;
    invoke<{ site?: unknown }>("zonte_connect_status_get").then(
      (answer) => {
        if (live) setConnectSite(answer && typeof answer.site === "string" ? answer.site : null);
      },
      (error) => {
        if (!live) return;
        setConnectSite(null);
        void report({ type: "login_failed", data: { command: "zonte_connect_status_get", error } });
      },
    );
    return () => {
      live = false;
    };
  }, [login, report]);

  // Updates: 5 s after mount, then every 4 hours counted from mount.
  const [update, dispatchUpdate] = useReducer(updateReducer, { kind: "none" } as UpdateState);
  const updateRef = useRef(update);
  updateRef.current = update;
  useEffect(() => {
    const check = () => {
      invoke("check_update", { baseUrl: "", token: "" }).then(
        (answer) => dispatchUpdate({ type: "checked", answer }),
        (error) => void report({ type: "check_update_failed", data: { error } }),
      );
    };
    const first = setTimeout(check, UPDATE_FIRST_CHECK_MS);
    const every = setInterval(check, UPDATE_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [report]);
  const applyUpdate = useCallback(() => {
    const s = updateRef.current;
    if (s.kind !== "available" && s.kind !== "failed") return;
    dispatchUpdate({ type: "applyStarted" });
    invoke("apply_update", { baseUrl: "", token: "" }).then(
      () => dispatchUpdate({ type: "applied" }),
      (error) => {
      if (updateRef.current.kind === "applying" && error !== "busy" && error !== "not_writable") {
        void report({ type: "apply_update_failed", data: { version: s.version, notes: s.notes, error } });
      }
        dispatchUpdate({ type: "applyFailed", error });
      },
    );
  }, [report]);

  // Quit flow.
  const [quit, setQuit] = useState<QuitDialogState>(CLOSED_QUIT);
  const quitRef = useRef(quit);
  quitRef.current = quit;
  const runningOf = useCallback(
    (ids: readonly string[]) =>
      ids.map((id) => ({
        id,
        title: modules.find((m) => m.id === id)?.title ?? id,
        label: statusesRef.current[id]?.label,
      })),
    [modules],
  );
  // A chosen quit keeps the back end from restarting into an installed update when the meeting
  // it waited for is stopped by the quit; a quit given up lets that restart happen again.
  const quitChosen = useRef(false);
  const tellQuitting = useCallback((quitting: boolean) => {
    if (!quitting && !quitChosen.current) return;
    quitChosen.current = quitting;
    emit(quitting ? EV_QUITTING : EV_QUIT_CANCELLED).catch(() => undefined);
  }, []);
  const quitNow = useCallback(async () => {
    setQuit((q) => ({ ...q, open: false, ending: false }));
    await settleWithin(report({ type: "quit_app" }), QUIT_DIAGNOSTICS_WAIT_MS);
    try {
      await invoke("quit_app");
    } catch (error) {
      void report({ type: "quit_app_failed", data: { error } });
      setQuit((q) => ({ ...q, open: true, ending: false, error: String(error) }));
    }
  }, [report]);

  useEffect(
    () =>
      listenWhileMounted("menu:quit", () => {
        if (busyRef.current.length === 0) {
          // Said at once: the back end's wait for this page's quit counts from here.
          tellQuitting(true);
          void quitNow();
          return;
        }
        setQuit({ open: true, ending: false, error: undefined, running: runningOf(busyRef.current) });
      }),
    [quitNow, runningOf, tellQuitting],
  );
  useEffect(() => listenWhileMounted("menu:settings", () => setSettingsOpen(true)), []);
  useEffect(
    () => listenWhileMounted("update:progress", (e) => dispatchUpdate({ type: "progress", payload: e.payload })),
    [],
  );

  // While the dialog is open it follows the running modules, keeping the last non-empty list.
  useEffect(() => {
    if (!quit.open || busy.length === 0) return;
    setQuit((q) => ({ ...q, running: runningOf(busy) }));
  }, [busy, statuses, quit.open, runningOf]);
  useEffect(() => {
    if (quit.ending && busy.length === 0) void quitNow();
  }, [quit.ending, busy, quitNow]);

  const endAndQuit = useCallback(() => {
    const list = busyRef.current.slice();
    setQuit((q) => ({ ...q, ending: true, error: undefined }));
    tellQuitting(true);
    void report({ type: "quit_pending", data: { modules: list } });
    for (const id of list) {
      try {
        statusesRef.current[id]?.stop?.();
      } catch (error) {
        console.error("[shell] stop threw", error);
      }
    }
    if (list.length === 0) void quitNow();
  }, [report, quitNow, tellQuitting]);
  const closeQuit = useCallback(() => {
    tellQuitting(false);
    setQuit((q) => ({ ...q, open: false, ending: false, error: undefined }));
  }, [tellQuitting]);

  const current = modules.find((m) => m.id === route.module);
  let view: ComponentChildren;
  if (route.module === "home") {
    view = <HomeView modules={modules} services={services} t={t} navigate={setRoute} />;
  } else if (current?.View) {
    const View = current.View;
    view = (
      <ShellServicesContext.Provider value={services[current.id]}>
        <View params={route.params} />
      </ShellServicesContext.Provider>
    );
  } else {
    view = (
      <p role="alert" class="view">
        {t("shell.unknownRoute", { module: route.module })}
      </p>
    );
  }
  const bar = modules.find((m) => m.bar);

  let frame = (
    <div class="frame">
      <Sidebar
        t={t}
        modules={modules}
        route={route}
        navigate={setRoute}
        statuses={statuses}
        login={login}
        connectSite={connectSite}
        calendar={calendar}
        update={update}
        busy={busy.length > 0}
        onApplyUpdate={applyUpdate}
        openSettings={openSettings}
        appVersion={appVersion}
      />
      <main class="content">
        <SessionStrip t={t} modules={modules} busy={busy} statuses={statuses} />
        <div class="view-area">{view}</div>
        {bar?.bar && (
          <ShellServicesContext.Provider value={services[bar.id]}>
            <bar.bar.Component />
          </ShellServicesContext.Provider>
        )}
      </main>
      {settingsOpen && (
        <SettingsDialog
          t={t}
          modules={modules}
          services={services}
          settings={settings}
          login={login}
          hostedConnect={hostedConnect}
          detect={detect}
          setDetect={setDetect}
          calendar={calendar}
          setCalendar={setCalendar}
          report={(type, data) => void report({ type, data })}
          gatewayLocked={Object.values(statuses).some((s) => s.gatewayLocked === true)}
          onClose={() => setSettingsOpen(false)}
        />
      )}
      {quit.open && <QuitDialog t={t} state={quit} onConfirm={endAndQuit} onClose={closeQuit} />}
    </div>
  );
  // Each module's Activity wraps the whole frame; the first module's is the outermost.
  for (const m of modules.slice().reverse()) {
    if (!m.Activity) continue;
    const Activity = m.Activity;
    frame = (
      <ShellServicesContext.Provider value={services[m.id]}>
        <Activity>{frame}</Activity>
      </ShellServicesContext.Provider>
    );
  }
  return frame;
}
