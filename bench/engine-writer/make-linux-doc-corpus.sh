#!/usr/bin/env bash
# Makes the index build benchmark's corpus: every Documentation/**/*.rst (and .rst.gz,
# decompressed) of Debian's linux-doc-6.1 package, renamed .md, under OUT (default
# bench/engine-writer/corpus/linux-doc). About 3,200 files and 23 MB.
#
#   bash bench/engine-writer/make-linux-doc-corpus.sh [OUT]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/corpus/linux-doc}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && apt-get download linux-doc-6.1 >/dev/null)
dpkg -x "$work"/linux-doc-6.1_*.deb "$work/pkg"
docs="$(find "$work/pkg/usr/share/doc" -maxdepth 2 -type d -name Documentation | head -n 1)"
if [ -z "$docs" ]; then
  echo "make-linux-doc-corpus: no Documentation folder in the package" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out"
cd "$docs"
find . -type f \( -name '*.rst' -o -name '*.rst.gz' \) -print0 | while IFS= read -r -d '' f; do
  rel="${f#./}"
  case "$rel" in
    *.rst.gz) dest="$out/${rel%.rst.gz}.md"; mkdir -p "$(dirname "$dest")"; gzip -dc -- "$f" >"$dest" ;;
    *.rst) dest="$out/${rel%.rst}.md"; mkdir -p "$(dirname "$dest")"; cp -- "$f" "$dest" ;;
  esac
done
echo "$(find "$out" -type f -name '*.md' | wc -l) files, $(du -sb "$out" | cut -f1) bytes in $out"
