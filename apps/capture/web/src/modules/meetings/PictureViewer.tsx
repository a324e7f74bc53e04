// A picture at full size over a dark backdrop. The page behind is inert and does not scroll; the
// focus stays on Close until the viewer closes (Close, Escape or a click on the backdrop).
import { createPortal } from "preact/compat";
import { useLayoutEffect, useRef } from "preact/hooks";

export function PictureViewer(props: {
  name: string;
  url: string;
  closeText: string;
  onClose(): void;
  /** Gets the focus back once the page behind is live again. */
  returnFocus?: HTMLElement | null;
}) {
  const close = useRef<HTMLButtonElement>(null);
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  const returnFocus = useRef(props.returnFocus);
  returnFocus.current = props.returnFocus;

  // In the commit that shows the viewer: until then a key would still reach the page behind it.
  useLayoutEffect(() => {
    const root = document.getElementById("root");
    const wasInert = root?.inert ?? false;
    if (root) root.inert = true;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    close.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        onClose.current();
      } else if (e.key === "Tab") {
        e.preventDefault();
        close.current?.focus();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.body.style.overflow = overflow;
      if (root) root.inert = wasInert;
      returnFocus.current?.focus();
    };
  }, []);

  const onBackdrop = (e: MouseEvent) => {
    if (e.target === e.currentTarget || (e.target as HTMLElement).classList.contains("picture-viewer-stage")) props.onClose();
  };

  return createPortal(
    <div class="picture-viewer" role="dialog" aria-modal="true" aria-label={props.name} onClick={onBackdrop} data-testid="picture-viewer">
      <div class="picture-viewer-bar">
        <span class="picture-viewer-name">{props.name}</span>
        <button type="button" ref={close} class="btn btn-secondary btn-size-sm" onClick={props.onClose}>
          {props.closeText}
        </button>
      </div>
      <div class="picture-viewer-stage">
        <img src={props.url} alt={props.name} />
      </div>
    </div>,
    document.body,
  );
}
