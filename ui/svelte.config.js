import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // A single-page app: every path is answered by the boot document and
    // routed on the client.
    adapter: adapter({ fallback: 'index.html', strict: true }),
    // The desktop shell's policy allows inline scripts only by their hashes,
    // which the asset packer computes from the built pages.
    output: { bundleStrategy: 'split' },
    version: { pollInterval: 0 },
  },
};

export default config;
