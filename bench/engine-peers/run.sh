#!/usr/bin/env bash
# The engine side by side with SQLite FTS5, Xapian and Lucene: the same documents, the same
# words (lower-case, split on what is not an ASCII letter or digit), the same queries, one
# table. Run by hand; the test command never runs it.
#
#   bash bench/engine-peers/run.sh [--install] [--zipf-docs N] [--reps R] [--only CORPUS]
#
#   --install      installs the peers first (apt: libxapian-dev, liblucene8-java, a headless
#                  JDK, the word list and python3); needs root and the package mirror
#   --zipf-docs N  documents of the synthetic corpus (default 200,000)
#   --reps R       measured runs of each query (default 7; each driver warms first)
#   --only CORPUS  linux-doc, node-doc, docker-doc or zipf
#
# Corpora (in bench/engine-peers/work, kept between runs):
#   linux-doc  the Linux kernel's documentation as Markdown (bench/engine-writer's script)
#   node-doc   a small real documentation set: the Markdown of Node.js's API reference from
#              the Debian package nodejs-doc (its usr/share/doc/nodejs/api: 60 files, 3.2 MB),
#              fetched with apt-get download and unpacked here, never installed
#   docker-doc a second small real documentation set: the Markdown of Docker's reference (its
#              command line, API, plug-in and contributing pages) from the Debian package
#              docker-doc (its usr/share/doc/docker-doc: 171 files, 1.8 MB, some of them
#              compressed), fetched and unpacked the same way
#   zipf       documents of 150–250 words drawn from /usr/share/dict/words, Zipf exponent 1.0,
#              a fixed seed
# Queries: 100 per class, drawn from each corpus by peer_corpus (see peer_corpus.cpp), made
# anew on every run (the same seed gives the same file).
# Every engine builds its index single-threaded except this engine, which runs its writer's
# defaults, as the system does; queries run on one thread with a warm page cache.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$here/work"
build="$root/build-bench"
install=0 zipf_docs=200000 reps=7 only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --install) install=1 ;;
    --zipf-docs) zipf_docs="$2"; shift ;;
    --reps) reps="$2"; shift ;;
    --only) only="$2"; shift ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$install" = 1 ]; then
  apt-get update
  apt-get install -y --no-install-recommends libxapian-dev liblucene8-java default-jdk-headless wamerican python3
fi

lucene_cp="$(ls /usr/share/java/lucene-core-8*.jar 2>/dev/null | head -n 1):$(ls /usr/share/java/lucene-analyzers-common-8*.jar 2>/dev/null | head -n 1)"

echo "== building the drivers"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTZ_BUILD_APP=OFF -DTZ_BUILD_BENCH=ON >/dev/null
targets="peer_corpus sevrik_peer_driver fts5_peer_driver"
grep -q "xapian_peer_driver" "$build/build.ninja" && targets="$targets xapian_peer_driver"
cmake --build "$build" -j "$(nproc)" --target $targets
bin() { find "$build" -type f -name "$1" -perm -u+x | head -n 1; }
corpus_tool="$(bin peer_corpus)"
drivers=(sevrik:"$(bin sevrik_peer_driver)" fts5:"$(bin fts5_peer_driver)")
if [ -n "$(bin xapian_peer_driver)" ]; then drivers+=(xapian:"$(bin xapian_peer_driver)"); else echo "(no Xapian: run with --install)"; fi
if [ -f "${lucene_cp%%:*}" ] && command -v javac >/dev/null; then
  mkdir -p "$work/_lucene"
  javac -cp "$lucene_cp" -d "$work/_lucene" "$here/LuceneDriver.java"
  drivers+=(lucene:"java -Xms1g -Xmx4g -cp $work/_lucene:$lucene_cp LuceneDriver")
else
  echo "(no Lucene: run with --install)"
fi

echo "== corpora"
mkdir -p "$work"
if [ -z "$only" ] || [ "$only" = linux-doc ]; then
  if [ ! -f "$work/linux-doc.tsv" ]; then
    [ -d "$work/linux-doc-md" ] || bash "$root/bench/engine-writer/make-linux-doc-corpus.sh" "$work/linux-doc-md"
    "$corpus_tool" markdown "$work/linux-doc-md" "$work/linux-doc.tsv"
  fi
  "$corpus_tool" queries "$work/linux-doc.tsv" "$work/linux-doc-queries.tsv"
fi
if [ -z "$only" ] || [ "$only" = node-doc ]; then
  if [ ! -f "$work/node-doc.tsv" ]; then
    # Fetched and unpacked, not installed: the package conflicts with Node.js builds that
    # carry their own copy of these files.
    rm -rf "$work/node-doc-md" "$work/_node-doc"
    mkdir -p "$work/node-doc-md" "$work/_node-doc"
    (cd "$work/_node-doc" && apt-get download nodejs-doc >/dev/null)
    dpkg -x "$work/_node-doc"/nodejs-doc_*.deb "$work/_node-doc/pkg"
    for f in "$work/_node-doc/pkg/usr/share/doc/nodejs/api"/*.md.gz; do
      gzip -dc -- "$f" >"$work/node-doc-md/$(basename "$f" .gz)"
    done
    rm -rf "$work/_node-doc"
    "$corpus_tool" markdown "$work/node-doc-md" "$work/node-doc.tsv"
  fi
  "$corpus_tool" queries "$work/node-doc.tsv" "$work/node-doc-queries.tsv"
fi
if [ -z "$only" ] || [ "$only" = docker-doc ]; then
  if [ ! -f "$work/docker-doc.tsv" ]; then
    rm -rf "$work/docker-doc-md" "$work/_docker-doc"
    mkdir -p "$work/docker-doc-md" "$work/_docker-doc"
    (cd "$work/_docker-doc" && apt-get download docker-doc >/dev/null)
    dpkg -x "$work/_docker-doc"/docker-doc_*.deb "$work/_docker-doc/pkg"
    # The folders stay, so that pages of the same name in two of them (index.md) stay apart.
    (cd "$work/_docker-doc/pkg/usr/share/doc/docker-doc" && find . -type f \( -name '*.md' -o -name '*.md.gz' \)) |
      while IFS= read -r f; do
        mkdir -p "$work/docker-doc-md/$(dirname "$f")"
        src="$work/_docker-doc/pkg/usr/share/doc/docker-doc/$f"
        case "$f" in
          *.gz) gzip -dc -- "$src" >"$work/docker-doc-md/${f%.gz}" ;;
          *) cp -- "$src" "$work/docker-doc-md/$f" ;;
        esac
      done
    rm -rf "$work/_docker-doc"
    "$corpus_tool" markdown "$work/docker-doc-md" "$work/docker-doc.tsv"
  fi
  "$corpus_tool" queries "$work/docker-doc.tsv" "$work/docker-doc-queries.tsv"
fi
if [ -z "$only" ] || [ "$only" = zipf ]; then
  if [ ! -f "$work/zipf.tsv" ] || [ "$(wc -l <"$work/zipf.tsv")" != "$zipf_docs" ]; then
    "$corpus_tool" zipf /usr/share/dict/words "$work/zipf.tsv" "$zipf_docs"
  fi
  "$corpus_tool" queries "$work/zipf.tsv" "$work/zipf-queries.tsv"
fi

for corpus in linux-doc node-doc docker-doc zipf; do
  [ -z "$only" ] || [ "$only" = "$corpus" ] || continue
  out="$work/results/$corpus"
  mkdir -p "$out"
  for entry in "${drivers[@]}"; do
    name="${entry%%:*}" cmd="${entry#*:}"
    idx="$work/indexes/$corpus/$name"
    echo "== $corpus: $name"
    $cmd index "$work/$corpus.tsv" "$idx" | tee "$out/$name.build"
    du -sb "$idx" | cut -f1 >"$out/$name.bytes"
    cat "$work/$corpus-queries.tsv" >/dev/null
    $cmd search "$idx" "$work/$corpus-queries.tsv" "$out/$name.res" "$reps"
  done
done

python3 "$here/report.py" "$work/results"
