// A modal dialog over a dimmed, blurred backdrop: focus stays inside while it is open, Escape
// dismisses it, the page behind does not scroll, and focus returns where it was on close.
// Focus moves in the same commit that shows a dialog (layout effects, which run children first):
// an effect after paint would leave a key pressed as the dialog appears to the control behind it.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { cn } from "./components";

/** What can take the focus from the keyboard, for layers that move it in. */
export const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Dialog(props: {
  labelledBy: string;
  onDismiss(): void;
  /** A click on the backdrop dismisses too. */
  backdropDismisses?: boolean;
  wide?: boolean;
  testId?: string;
  children: ComponentChildren;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    if (!ref.current?.contains(document.activeElement)) {
      ref.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    }
    return () => {
      document.body.style.overflow = overflow;
      previous?.focus();
    };
  }, []);

  function onKeyDown(e: KeyboardEvent) {
    if (e.key === "Escape") {
      e.preventDefault();
      props.onDismiss();
      return;
    }
    if (e.key !== "Tab" || !ref.current) return;
    const items = Array.from(ref.current.querySelectorAll<HTMLElement>(FOCUSABLE));
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  }

  return (
    <div class="backdrop" onClick={props.backdropDismisses ? props.onDismiss : undefined}>
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.labelledBy}
        class={cn("dialog", props.wide && "dialog-wide")}
        data-testid={props.testId}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={onKeyDown}
      >
        {props.children}
      </div>
    </div>
  );
}
