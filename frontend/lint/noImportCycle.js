// A lint rule of this project: no module of src/ (tests left out) may reach itself through its
// relative imports. Reports each import of a file that leads back to that file, naming the way
// round. The graph is read from the files on disk once per lint run.

import { existsSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

const SPECIFIER = /(?:^|[\s;])(?:import|export)\s[^"';]*?from\s+["'](\.[^"']+)["']|(?:^|[\s;])import\s+["'](\.[^"']+)["']/g;
const SOURCES = [".ts", ".tsx", "/index.ts", "/index.tsx"];

const isTest = (file) => /\.test\.tsx?$/.test(file) || file.includes("/src/testing/");

function resolveImport(fromFile, specifier) {
  const base = resolve(dirname(fromFile), specifier);
  for (const ending of SOURCES) {
    const candidate = base + ending;
    if (existsSync(candidate)) return candidate;
  }
  return null;
}

const edges = new Map();

function importsOf(file) {
  let out = edges.get(file);
  if (out) return out;
  out = [];
  edges.set(file, out);
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch {
    return out;
  }
  for (const m of text.matchAll(SPECIFIER)) {
    const target = resolveImport(file, m[1] ?? m[2]);
    if (target && !isTest(target)) out.push(target);
  }
  return out;
}

/** A path from `start` back to `goal` through imports, or null. */
function wayBack(start, goal) {
  const seen = new Set();
  const stack = [[start, [start]]];
  while (stack.length > 0) {
    const [file, way] = stack.pop();
    if (file === goal) return way;
    if (seen.has(file)) continue;
    seen.add(file);
    for (const next of importsOf(file)) stack.push([next, [...way, next]]);
  }
  return null;
}

export const noImportCycle = {
  meta: { type: "problem", messages: { cycle: "Import cycle: {{way}}" }, schema: [] },
  create(context) {
    const file = context.filename;
    if (isTest(file)) return {};
    const root = join(dirname(file).split("/src/")[0], "src");
    const check = (node) => {
      const specifier = node.source?.value;
      if (typeof specifier !== "string" || !specifier.startsWith(".")) return;
      const target = resolveImport(file, specifier);
      if (!target) return;
      const way = wayBack(target, file);
      if (way) context.report({ node, messageId: "cycle", data: { way: [file, ...way].map((f) => relative(root, f)).join(" → ") } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};
