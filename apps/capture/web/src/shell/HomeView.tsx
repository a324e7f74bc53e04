import type { Translate } from "../platform/i18n/translator";
import { ShellServicesContext, type Route, type ShellServices } from "../platform/shellServices";
import { Button } from "../platform/ui/components";
import type { ModuleDescriptor } from "./modules";

export function HomeView(props: {
  modules: readonly ModuleDescriptor[];
  services: Record<string, ShellServices>;
  t: Translate;
  navigate(route: Route): void;
}) {
  const { t } = props;
  const actionModule = props.modules.find((m) => m.home?.primaryAction);
  const action = actionModule?.home?.primaryAction;
  return (
    <section class="view home" data-testid="home-view">
      <header class="view-head">
        <h1 class="view-title">{t("shell.home.title")}</h1>
        {action && (
          <Button look="go" onClick={() => action.onInvoke(props.navigate)}>
            {t(action.label)}
          </Button>
        )}
      </header>
      <div class="home-cards">
        {props.modules.flatMap((m) =>
          (m.home?.cards ?? []).map((card) => (
            <ShellServicesContext.Provider value={props.services[m.id]} key={`${m.id}:${card.id}`}>
              <card.Component />
            </ShellServicesContext.Provider>
          )),
        )}
      </div>
    </section>
  );
}
