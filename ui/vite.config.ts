import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig, type Plugin } from 'vitest/config';

const require = createRequire(import.meta.url);

// The licences of the font and the icons travel with the bundle.
const LICENCES = {
  'licences/pretendard.txt': 'pretendard/dist/LICENSE.txt',
  'licences/lucide.txt': 'lucide/LICENSE',
};

function bundledLicences(): Plugin {
  return {
    name: 'tonwick-licences',
    apply: 'build',
    generateBundle() {
      if (this.environment?.name !== 'client') return;
      for (const [fileName, source] of Object.entries(LICENCES)) {
        this.emitFile({ type: 'asset', fileName, source: readFileSync(require.resolve(source)) });
      }
    },
  };
}

export default defineConfig({
  plugins: [sveltekit(), bundledLicences()],
  // The update server's host, from the build's updater setting (CMake's TONWICK_UPDATE_SERVER).
  define: {
    __TONWICK_UPDATE_HOST__: JSON.stringify(process.env.TONWICK_UPDATE_HOST ?? ''),
  },
  build: {
    // Fonts and images stay files of the bundle: the page's policy allows no data: fonts.
    assetsInlineLimit: 0,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
