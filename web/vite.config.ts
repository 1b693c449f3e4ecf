import { defineConfig } from "vitest/config";

// The page is served by tambro-studio from files embedded in it, under a
// policy of default-src 'self': no inline script or style, nothing from
// another host, and no polyfill script injected into index.html.
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    reportCompressedSize: false,
  },
  test: {
    include: ["test/**/*.test.ts"],
  },
});
