// Pages render only in the web view: no server rendering, no prerendered
// pages; the static adapter's fallback boot document routes on the client.
export const ssr = false;
export const prerender = false;
