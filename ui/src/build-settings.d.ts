// Values that the build puts into the bundle (vite.config.ts, `define`).

/** The update server's host; empty when the build names no update server. */
declare const __TONWICK_UPDATE_HOST__: string;
