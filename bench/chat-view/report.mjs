// Figures of the chat-view benchmarks as they are printed: one line per figure, the value of
// each build measured in the run side by side (labelled A, B as the legend says), each with
// its floor or ratio where it has one, and the target at the end with whether each build
// meets it. With several runs a value is the median, with the range beside it.

/** The q-quantile (0..1) of `values` (nearest rank), or NaN for none. */
export function quantile(values, q) {
  if (values.length === 0) return Number.NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

export const median = (values) => quantile(values, 0.5);

/** `value` with `digits` decimals, "—" when it is not a number. */
export function fmt(value, digits = 1) {
  return Number.isFinite(value) ? value.toFixed(digits) : "—";
}

/** The median of `values` in `unit`, with the range when there are several. */
export function summary(values, unit = "", digits = 1) {
  const finite = values.filter(Number.isFinite);
  if (finite.length === 0) return "—";
  const mid = `${fmt(median(finite), digits)}${unit}`;
  if (finite.length === 1) return mid;
  return `${mid} [${fmt(Math.min(...finite), digits)}–${fmt(Math.max(...finite), digits)}]`;
}

/** Prints the legend: which executable each label stands for. */
export function printLegend(builds) {
  for (const b of builds) console.log(`${b.label} = ${b.path}`);
}

/**
 * Prints one figure: `name`, then for each build `cell(build)` ({text, ok}: ok true, false or
 * null when the figure has no target), then the target.
 */
export function printFigure(name, builds, cell, target) {
  const cells = builds.map((b) => {
    const { text, ok } = cell(b);
    const mark = ok === null || ok === undefined ? "" : ok ? " ok" : " MISS";
    return `${b.label}: ${text}${mark}`;
  });
  console.log(`${name.padEnd(46)} ${cells.map((c) => c.padEnd(40)).join(" ")} target: ${target}`);
}
