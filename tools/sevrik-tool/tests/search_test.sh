#!/usr/bin/env bash
# sevrik-tool search end to end: index four small files, then check the ranked hits of
# one-word and two-word queries, a field query, --limit, a query that matches nothing, a
# query the parser refuses, and malformed command lines.
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/docs/notes"
printf '# Scheduler Guide\n\nThe scheduler runs tasks. scheduler scheduler.\n' > "$work/docs/a.md"
printf '# Memory\n\nPages and the scheduler.\n' > "$work/docs/b.md"
printf '# Networking\n\nSockets and packets.\n' > "$work/docs/c.md"
printf 'Scheduler notes\nshort\n' > "$work/docs/notes/d.txt"
"$tool" index "$work/docs" --index "$work/idx" > /dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
# expect_hits QUERY [ARGS...] -- PATH...: the hits' paths, in rank order, and each line's
# shape "<rank> <score> <path> <title>".
expect_hits() {
  local query="$1"; shift
  local args=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  "$tool" search "$work/idx" "$query" "${args[@]}" > "$work/out.txt"
  local rank=0 line shape
  while IFS= read -r line; do
    rank=$((rank + 1))
    shape="^$rank [0-9]+\.[0-9]{4} [^ ]+ .+\$"
    [[ "$line" =~ $shape ]] || fail "query '$query': malformed line: $line"
  done < "$work/out.txt"
  local got
  got="$(cut -d' ' -f3 "$work/out.txt" | paste -sd' ')"
  [ "$got" = "$*" ] || { cat "$work/out.txt" >&2; fail "query '$query': got '$got', expected '$*'"; }
}

# Title and four body occurrences, then title and one in a short file, then body only.
expect_hits scheduler -- a.md notes/d.txt b.md
expect_hits scheduler --limit 1 -- a.md
expect_hits "Packets MEMORY" -- b.md c.md
expect_hits nothingatall --
expect_hits "title:scheduler" -- a.md notes/d.txt
grep -qxF "1 $(cut -d' ' -f2 <("$tool" search "$work/idx" scheduler --limit 1)) a.md Scheduler Guide" \
  <("$tool" search "$work/idx" scheduler) || fail "the title is not printed after the path"

set +e
"$tool" search "$work/idx" 2> /dev/null; [ $? = 2 ] || fail "search without a query accepted"
"$tool" search "$work/idx" scheduler --limit 0 2> /dev/null; [ $? = 2 ] || fail "--limit 0 accepted"
"$tool" search "$work/nowhere" scheduler 2> /dev/null; [ $? = 1 ] || fail "search of a missing index did not fail"
"$tool" search "$work/idx" "nofield:scheduler" 2> "$work/err.txt"; [ $? = 1 ] || fail "a query on an unknown field did not fail"
grep -q "Query Parse Error: " "$work/err.txt" || fail "no parse error shown: $(cat "$work/err.txt")"
echo ok
