import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// Pages are served from app://ostrel/ at the root, so absolute "/" asset paths work.
export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // WebKitGTK loads everything from the embedded bundle: no inlined fonts or remote assets.
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
});
