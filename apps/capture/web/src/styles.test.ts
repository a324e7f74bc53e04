// Every class name a view sets has a rule in the pages' stylesheet, unless it is listed below as a
// name kept only as a hook: a view that loses its look (a renamed class, a rule never written)
// fails here instead of showing up as unstyled text in the window.
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = import.meta.dirname;

/** Names that carry no look of their own: their element looks right as it is, or only code and tests find it by them. */
const HOOKS: Record<string, string> = {
  "account-first": "the account's name in the sidebar, in the line's own text",
  "balance-line": "the balance in the live strip, in the strip's own text",
  "btn-size-default": "the default button size is the .btn padding",
  "file-lines": "a meeting file's lines; each line has its own look",
  home: "the Home view, laid out by .view",
  "meeting-page": "the meeting page, laid out by .view",
  "setup-confirm": "a settings block of buttons and text in the dialog's own flow",
  "setup-import": "a settings block of buttons and text in the dialog's own flow",
  summary: "one summary on the last-meeting card; its heading and text have the looks",
  "switch-row-label": "a switch's text, in the row's own text",
};

/** Class names built from a template: the name's fixed part and the type whose values complete it. */
const TEMPLATE_VALUES: Record<string, { file: string; type: string }> = {
  "btn-${look}": { file: "platform/ui/components.tsx", type: "ButtonLook" },
  "btn-size-${size}": { file: "platform/ui/components.tsx", type: "ButtonSize" },
  "leg-${state}": { file: "modules/capture/engines/legStatus.ts", type: "LegState" },
  "panel-line-${line.kind}": { file: "modules/capture/panel/protocol.ts", type: "PanelLineKind" },
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
    const path = join(dir, d.name);
    if (d.isDirectory()) return sourceFiles(path);
    return d.name.endsWith(".tsx") ? [path] : [];
  });
}

/** The text of the braces that open at `start` (just after the "{"). */
function braced(text: string, start: number): string {
  let depth = 1;
  let i = start;
  for (; i < text.length && depth > 0; i++) {
    if (text[i] === "{") depth++;
    else if (text[i] === "}") depth--;
  }
  return text.slice(start, i - 1);
}

/** The string literals of an expression that can end up in a class list: not the operands of a comparison. */
function classLiterals(expr: string): string[] {
  const out: string[] = [];
  for (const m of expr.matchAll(/"([^"]*)"|'([^']*)'|`([^`]*)`/g)) {
    const before = expr.slice(0, m.index);
    const after = expr.slice(m.index + m[0].length);
    if (/[=!]==?\s*$/.test(before) || /^\s*[=!]==?/.test(after)) continue;
    out.push(m[1] ?? m[2] ?? m[3]);
  }
  return out;
}

function classNamesOf(tsx: string): string[] {
  const names: string[] = [];
  for (const m of tsx.matchAll(/\bclass=(?:"([^"]*)"|\{)/g)) {
    const lists = m[1] !== undefined ? [m[1]] : classLiterals(braced(tsx, m.index + m[0].length));
    for (const list of lists) names.push(...list.split(/\s+/).filter(Boolean));
  }
  return names;
}

function unionValues(file: string, type: string): string[] {
  const text = readFileSync(join(SRC, file), "utf8");
  const m = new RegExp(`type ${type} = ([^;]+);`).exec(text);
  if (!m) throw new Error(`no type ${type} in ${file}`);
  return [...m[1].matchAll(/"([^"]+)"/g)].map((v) => v[1]);
}

/** Every class name a view sets, with the files that set it; template names expanded. */
function namesUsed(): Map<string, Set<string>> {
  const used = new Map<string, Set<string>>();
  for (const file of sourceFiles(SRC)) {
    for (const raw of classNamesOf(readFileSync(file, "utf8"))) {
      let names = [raw];
      if (raw.includes("${")) {
        const from = TEMPLATE_VALUES[raw];
        if (!from) throw new Error(`${relative(SRC, file)}: the class template ${raw} needs its values in TEMPLATE_VALUES`);
        const prefix = raw.slice(0, raw.indexOf("${"));
        names = unionValues(from.file, from.type).map((v) => prefix + v);
      }
      for (const name of names) {
        if (!used.has(name)) used.set(name, new Set());
        used.get(name)!.add(relative(SRC, file));
      }
    }
  }
  return used;
}

/** Every class that a selector of the stylesheet names. */
function classesStyled(css: string): Set<string> {
  const styled = new Set<string>();
  const plain = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const rule of plain.matchAll(/([^{}]+)\{[^{}]*\}/g)) {
    for (const c of rule[1].matchAll(/\.(-?[A-Za-z_][\w-]*)/g)) styled.add(c[1]);
  }
  return styled;
}

describe("the stylesheet", () => {
  it("reads class names from views and rules as written", () => {
    expect(
      classNamesOf(`<p class="a b"><i class={cn("c", on && "d", x === "no" ? "e" : undefined, \`f-\${k}\`)} /></p>`),
    ).toEqual(["a", "b", "c", "d", "e", "f-${k}"]);
    expect([...classesStyled(".a, .b .c:hover { x: 1 } /* .d {} */ .e:has(> .f[hidden]) { y: 2 }")]).toEqual(["a", "b", "c", "e", "f"]);
  });

  it("has a rule for every class name the views set, except the listed hooks", () => {
    const used = namesUsed();
    const styled = classesStyled(readFileSync(join(SRC, "styles.css"), "utf8"));
    const kept = new Set(Object.keys(HOOKS));
    const unstyled = [...used.keys()].filter((n) => !styled.has(n) && !kept.has(n)).sort();
    expect(unstyled.map((n) => `${n} (${[...used.get(n)!].join(", ")})`)).toEqual([]);
    // The lists stay true: a listed name is still set by a view and still has no rule.
    expect([...kept].filter((n) => !used.has(n) || styled.has(n))).toEqual([]);
  });
});
