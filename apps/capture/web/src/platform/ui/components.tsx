import type { ComponentChildren, JSX, Ref } from "preact";

export function cn(...parts: (string | false | null | undefined)[]): string {
  return parts.filter(Boolean).join(" ");
}

export type ButtonLook = "default" | "outline" | "secondary" | "ghost" | "destructive" | "link" | "go";
export type ButtonSize = "default" | "xs" | "sm" | "lg" | "icon";

export function Button({
  look = "default",
  size = "default",
  class: className,
  buttonRef,
  ...rest
}: JSX.HTMLAttributes<HTMLButtonElement> & {
  look?: ButtonLook;
  size?: ButtonSize;
  disabled?: boolean;
  buttonRef?: Ref<HTMLButtonElement>;
}) {
  return (
    <button type="button" ref={buttonRef} class={cn("btn", `btn-${look}`, `btn-size-${size}`, className as string)} {...rest} />
  );
}

/** A whole row that is one switch: pressing it reports the opposite state. */
export function SwitchRow(props: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(next: boolean): void;
}) {
  return (
    <button
      type="button"
      role="switch"
      class="switch-row"
      aria-checked={props.checked}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={() => props.onChange(!props.checked)}
    >
      <span class="switch-row-label">{props.label}</span>
      <span class={cn("switch", props.checked && "switch-on")} aria-hidden="true" />
    </button>
  );
}

/** Upper-case monospace badge: amber while pending, red when active. */
export function StatusBadge(props: { pending?: boolean; children: ComponentChildren }) {
  return (
    <span class={cn("badge", props.pending ? "badge-pending" : "badge-active")} data-testid="status-badge">
      {props.children}
    </span>
  );
}

export function Label(props: JSX.HTMLAttributes<HTMLLabelElement>) {
  return <label {...props} class={cn("form-label", props.class as string)} />;
}
