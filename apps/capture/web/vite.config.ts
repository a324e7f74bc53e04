import { defineConfig } from "vite";
import { resolve } from "node:path";

const here = import.meta.dirname;

// Three documents share one bundle of page code and one stylesheet; every file under
// /assets/ carries a content hash, so a changed file always gets a new name.
export default defineConfig({
  base: "/",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  // Workers and worklets are their own files beside the pages ("/assets/<name>-<hash>.js"), built
  // as ES modules: module workers and audio worklets load them as modules, and the program embeds
  // and serves them like any other asset.
  worker: {
    format: "es",
    rollupOptions: { output: { entryFileNames: "assets/[name]-[hash].js", chunkFileNames: "assets/[name]-[hash].js" } },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The logo is a file of its own (the shell also takes the window icon from it); fonts and
    // other small files follow the default.
    assetsInlineLimit: (file: string) => (file.endsWith(".png") ? false : undefined),
    rollupOptions: {
      input: {
        index: resolve(here, "index.html"),
        panel: resolve(here, "panel.html"),
        detect: resolve(here, "detect.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        // The code shared by all three pages is the "styles" chunk, beside the one stylesheet.
        chunkFileNames: (chunk) =>
          chunk.name.startsWith("jsxRuntime") ? "assets/styles-[hash].js" : "assets/[name]-[hash].js",
        assetFileNames: (asset) =>
          (asset.names ?? []).some((n) => n.endsWith(".css")) ? "assets/styles-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
});
