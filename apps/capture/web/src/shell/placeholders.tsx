// A stand-in until the Settings dialog's own sections are built; it says so.
const LATER = "This part of Zonte arrives in a later build.";

export function SettingsPlaceholderBody() {
  return <p class="muted">{LATER}</p>;
}
