// The meetings folder as Settings shows it: Documents and the storage root joined with the
// Documents path's own separator; inside the home folder, the home part reads "~".
export function meetingsFolderText(documents: string, home: string | undefined, root: string): string {
  const sep = documents.includes("\\") ? "\\" : "/";
  const base = documents.replace(/[\\/]+$/, "");
  const full = [base, ...root.split("/")].join(sep);
  if (sep === "/" && home) {
    const h = home.replace(/\/+$/, "");
    if (h !== "" && (full === h || full.startsWith(h + "/"))) return "~" + full.slice(h.length);
  }
  return full;
}
