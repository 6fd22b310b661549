import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The build of CMake puts the bundle in its own build folder.
const buildFolder = process.env.TONWICK_UI_BUILD_DIR;

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // A single-page app: every path is answered by the boot document and
    // routed on the client.
    adapter: adapter({
      pages: buildFolder ? `${buildFolder}/build` : 'build',
      assets: buildFolder ? `${buildFolder}/build` : 'build',
      fallback: 'index.html',
      strict: true,
    }),
  },
};

export default config;
