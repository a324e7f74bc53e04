// A picture's preview beside its line in the meeting page: asked for when it comes near the visible
// area, freed when it is far away again, and opened full size on demand.
import { useEffect, useRef, useState } from "preact/hooks";
import { fs } from "../../platform/plugins";
import { useShell } from "../../platform/shellServices";
import { PictureIcon } from "../../platform/ui/icons";
import { PictureViewer } from "./PictureViewer";
import { pictureType, picturePath, type PictureQueue, type PreviewBytes } from "./pictures";

type Preview = { state: "idle" } | { state: "asked" } | { state: "shown"; url: string } | { state: "missing" };

function objectUrl(bytes: Blob | Uint8Array, name: string): string {
  return URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart], { type: pictureType(name) }));
}

/** The nearest ancestor that scrolls: the distances below are measured in its height. */
function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll") return p;
  }
  return null;
}

export function PicturePreview(props: { queue: PictureQueue; id: string; name: string }) {
  const { queue, id, name } = props;
  const { t } = useShell();
  const [preview, setPreview] = useState<Preview>({ state: "idle" });
  const [full, setFull] = useState<string>();
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    let withdraw: (() => void) | undefined;
    let url: string | undefined;
    const release = () => {
      withdraw?.();
      withdraw = undefined;
      if (url) URL.revokeObjectURL(url);
      url = undefined;
      setPreview({ state: "idle" });
    };
    const ask = () => {
      if (withdraw) return;
      setPreview({ state: "asked" });
      withdraw = queue.request(id, name, (bytes: PreviewBytes) => {
        if (!bytes) return setPreview({ state: "missing" });
        url = objectUrl(bytes, name);
        setPreview({ state: "shown", url });
      });
    };
    const root = scrollParent(el);
    // Asked for within one view height of the visible area, freed beyond two.
    const near = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && ask(), {
      root,
      rootMargin: "100% 0px",
    });
    const far = new IntersectionObserver((entries) => entries.every((e) => !e.isIntersecting) && withdraw && release(), {
      root,
      rootMargin: "200% 0px",
    });
    near.observe(el);
    far.observe(el);
    return () => {
      near.disconnect();
      far.disconnect();
      withdraw?.();
      if (url) URL.revokeObjectURL(url);
    };
  }, [queue, id, name]);

  // The full-size picture is read anew for the viewer and freed when it closes.
  const openFull = async () => {
    const path = picturePath(id, name);
    if (!path) return;
    try {
      const bytes = await fs.readFile(path, { baseDir: "document" });
      setFull(objectUrl(bytes, name));
    } catch {
      console.warn("meetings: picture read failed");
    }
  };
  const closeFull = () => {
    if (full) URL.revokeObjectURL(full);
    setFull(undefined);
  };

  return (
    <div class="picture-box" ref={box} data-picture={name}>
      {preview.state === "shown" ? (
        <button
          type="button"
          ref={button}
          class="picture-preview"
          aria-label={t("meetings.page.pictureOpen", { name })}
          onClick={() => void openFull()}
        >
          <img src={preview.url} alt="" />
        </button>
      ) : preview.state === "missing" ? (
        <p class="muted picture-missing">{t("meetings.page.pictureMissing")}</p>
      ) : (
        <span class="picture-placeholder">
          <PictureIcon />
        </span>
      )}
      {full && (
        <PictureViewer name={name} url={full} closeText={t("meetings.page.pictureClose")} onClose={closeFull} returnFocus={button.current} />
      )}
    </div>
  );
}
