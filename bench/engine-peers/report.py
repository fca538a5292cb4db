#!/usr/bin/env python3
"""Prints the side-by-side table of run.sh from its work folder.

  report.py WORK_DIR

WORK_DIR/<corpus>/<engine>.build holds a driver's build line, <engine>.bytes the index size
in bytes, <engine>.res its results file (see driver_common.h). Per corpus, one table: a row
per measure, a column per engine, then this engine's figure divided by the best peer's (below
1 is better for times, sizes and CPU; above 1 is better for MB/s) and the target where the
project has one for that corpus. Query rows are the p50/p95/p99 over the queries of a class
of each query's median time; the overlap rows are the mean share of Lucene's top 15 that an
engine also returned.
"""
import os
import sys

ENGINES = ["sevrik", "fts5", "xapian", "lucene"]
PEERS = ["fts5", "xapian", "lucene"]
CLASSES = ["one", "or", "and", "phrase", "phrase2", "prefix", "fuzzy", "question"]
# Targets on the Linux documentation corpus: (measure, value, higher is better).
TARGETS = {
    "linux-doc": {
        "build MB/s": 35,
        "index / input": 0.85,
        "one p50 µs": 10,
        "one+stored p50 µs": 80,
        "or p50 µs": 35,
        "or+stored p50 µs": 120,
    }
}


def percentile(values, p):
    if not values:
        return None
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


def read_results(path):
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            cls, words, rank, stored, hits = parts[:5]
            if rank == "-":
                out.setdefault(cls, [])
                continue
            out.setdefault(cls, []).append((words, float(rank), float(stored), hits.split("|") if hits else []))
    return out


def fmt(v):
    if v is None:
        return "—"
    if isinstance(v, str):
        return v
    if v >= 100:
        return f"{v:,.0f}"
    if v >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def table(corpus, work):
    rows = []
    data = {}
    for e in ENGINES:
        d = {}
        build = os.path.join(work, corpus, e + ".build")
        if os.path.exists(build):
            with open(build) as f:
                fields = f.read().split()
            if len(fields) == 5:
                wall, cpu, nbytes, ndocs = float(fields[1]), float(fields[2]), int(fields[3]), int(fields[4])
                mb = nbytes / 1e6
                d["build MB/s"] = mb / wall if wall > 0 else None
                d["build CPU s/MB"] = cpu / mb if mb > 0 else None
                d["_input"] = nbytes
                d["_docs"] = ndocs
        size = os.path.join(work, corpus, e + ".bytes")
        if os.path.exists(size) and "_input" in d:
            with open(size) as f:
                d["index / input"] = int(f.read().split()[0]) / d["_input"]
        res = read_results(os.path.join(work, corpus, e + ".res"))
        d["_res"] = res
        for cls in CLASSES:
            got = res.get(cls)
            if got is None:
                continue
            if not got:
                for kind in ("", "+stored"):
                    for p in (50, 95, 99):
                        d[f"{cls}{kind} p{p} µs"] = "n/a"
                continue
            for kind, idx in (("", 1), ("+stored", 2)):
                times = [g[idx] for g in got]
                for p in (50, 95, 99):
                    d[f"{cls}{kind} p{p} µs"] = percentile(times, p)
        data[e] = d

    lucene = data.get("lucene", {}).get("_res", {})
    for e in ENGINES:
        res = data[e].get("_res", {})
        for cls in CLASSES:
            mine, theirs = res.get(cls), lucene.get(cls)
            if not mine or not theirs:
                continue
            ref = {g[0]: set(g[3]) for g in theirs}
            shares = [len(set(g[3]) & ref[g[0]]) / len(ref[g[0]]) for g in mine if ref.get(g[0])]
            if shares:
                data[e][f"{cls} overlap with Lucene"] = sum(shares) / len(shares)

    measures = ["build MB/s", "build CPU s/MB", "index / input"]
    for cls in CLASSES:
        for kind in ("", "+stored"):
            for p in (50, 95, 99):
                measures.append(f"{cls}{kind} p{p} µs")
    measures += [f"{cls} overlap with Lucene" for cls in CLASSES]
    targets = TARGETS.get(corpus, {})

    docs = next((data[e]["_docs"] for e in ENGINES if "_docs" in data[e]), 0)
    nbytes = next((data[e]["_input"] for e in ENGINES if "_input" in data[e]), 0)
    print(f"\n## {corpus}: {docs:,} documents, {nbytes / 1e6:.1f} MB of text\n")
    head = ["measure"] + ENGINES + ["sevrik ÷ best peer", "target"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for m in measures:
        vals = [data[e].get(m) for e in ENGINES]
        if all(v is None for v in vals):
            continue
        higher = m == "build MB/s" or "overlap" in m
        peer_vals = [data[p].get(m) for p in PEERS if isinstance(data[p].get(m), float)]
        ratio = None
        mine = data["sevrik"].get(m)
        if isinstance(mine, float) and peer_vals and "overlap" not in m:
            best = max(peer_vals) if higher else min(peer_vals)
            ratio = f"{mine / best:.2f}×" if best else None
        target = targets.get(m)
        if target is not None:
            target = ("≥ " if higher else "≤ ") + fmt(float(target))
        print("| " + " | ".join([m] + [fmt(v) for v in vals] + [fmt(ratio), fmt(target)]) + " |")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    work = sys.argv[1]
    for corpus in sorted(os.listdir(work)):
        if os.path.isdir(os.path.join(work, corpus)) and not corpus.startswith("_"):
            table(corpus, work)


if __name__ == "__main__":
    main()
