// The library's selection: a list of take ids that the panel replaces, never edits.

/** `list` with `value` added at the end, or without it when it was in. */
export function toggled<T>(list: readonly T[], value: T): T[] {
  return list.includes(value) ? list.filter((entry) => entry !== value) : [...list, value];
}

/** A click on a take's name: that take alone, or with Ctrl or Cmd held, the take toggled. */
export function clickSelection(selected: readonly string[], id: string, toggle: boolean): string[] {
  return toggle ? toggled(selected, id) : [id];
}
