// Whether the user sees an element: it has a box, and what the page shows at
// the box's centre is the element or lies inside it (not a dialog, its
// backdrop or anything else drawn over it).

/** Waits for `locator` to be in the page and answers whether its centre shows it. */
export async function shownUncovered(locator) {
  await locator.waitFor();
  return locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return false;
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && element.contains(hit);
  });
}
