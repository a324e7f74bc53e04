// The search index's section in Settings: switch the index on or off, its folder and size, rebuild.
import { useEffect, useState } from "preact/hooks";
import { formatTag } from "../../platform/i18n/translator";
import { useShell } from "../../platform/shellServices";
import { Button, SwitchRow } from "../../platform/ui/components";
import type { IndexClient, IndexSettings } from "./client";
import { sizeText, type IndexError } from "./logic";

type Problem = { kind: "deleteFailed"; file: string } | { kind: "saveFailed" };

export function IndexSettingsSection(props: { client: IndexClient }) {
  const { client } = props;
  const { t, locale } = useShell();
  const [view, setView] = useState<IndexSettings>();
  const [saving, setSaving] = useState(false);
  const [problem, setProblem] = useState<Problem>();
  const [rebuild, setRebuild] = useState<"starting" | "started" | "failed">();

  useEffect(() => {
    let alive = true;
    client.settings().then(
      (s) => alive && typeof s === "object" && s !== null && typeof s.enabled === "boolean" && setView(s),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  if (!view) return null;

  const setEnabled = async (enabled: boolean) => {
    setSaving(true);
    setProblem(undefined);
    setRebuild(undefined);
    try {
      setView(await client.setEnabled(enabled));
    } catch (error) {
      const e = error as IndexError;
      if (e.message === "delete_failed") {
        setView((v) => (v ? { ...v, enabled: false, bytes: null } : v));
        setProblem({ kind: "deleteFailed", file: e.file ?? "" });
      } else setProblem({ kind: "saveFailed" });
    } finally {
      setSaving(false);
    }
  };

  const startRebuild = async () => {
    setRebuild("starting");
    try {
      await client.rebuild();
      setRebuild("started");
    } catch {
      setRebuild("failed");
    }
  };

  return (
    <section class="settings-section" data-testid="index-settings">
      <h3>{t("meetings.settings.title")}</h3>
      <SwitchRow label={t("meetings.settings.enabled")} checked={view.enabled} disabled={saving} onChange={(v) => void setEnabled(v)} />
      <p class="muted">{t("meetings.settings.about")}</p>
      <p class="muted">{t("meetings.settings.folder", { path: view.folder })}</p>
      <p class="muted">{t("meetings.settings.size", { size: sizeText(formatTag(locale), view.bytes) })}</p>
      {problem?.kind === "deleteFailed" && (
        <p role="alert">
          {t("meetings.settings.deleteFailed", { file: problem.file })}{" "}
          <Button look="outline" size="xs" onClick={() => void setEnabled(false)}>
            {t("meetings.settings.tryAgain")}
          </Button>
        </p>
      )}
      {problem?.kind === "saveFailed" && <p role="alert">{t("meetings.settings.saveFailed")}</p>}
      <div class="settings-buttons">
        <Button look="outline" size="sm" onClick={() => void client.openFolder().catch(() => undefined)}>
          {t("meetings.page.openFolder")}
        </Button>
        <Button
          look="outline"
          size="sm"
          disabled={!view.enabled || saving || rebuild === "starting"}
          onClick={() => void startRebuild()}
        >
          {t("meetings.index.rebuild")}
        </Button>
      </div>
      {rebuild === "started" && <p class="muted">{t("meetings.settings.rebuilding")}</p>}
      {rebuild === "failed" && <p role="alert">{t("meetings.settings.rebuildFailed")}</p>}
    </section>
  );
}
