// How often library rows were drawn: a row counts once when it is created and
// once each time one of its inputs changes. The tests and the library
// benchmark read `window.__tonwickRowRenders` to see that a refresh which
// changed no take redraws no row; counting costs one addition.

declare global {
  interface Window {
    __tonwickRowRenders?: number;
  }
}

export function countRowRender(): void {
  window.__tonwickRowRenders = (window.__tonwickRowRenders ?? 0) + 1;
}
