#!/usr/bin/env bash
# sevrik-tool search end to end: index four small files, then check the ranked hits of
# one-word and two-word queries, a field query, --limit, a query that matches nothing, a
# query the parser refuses, malformed command lines, and --explain.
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

# --explain: the same hits in the same order, each followed by its explanation, whose root
# carries the hit's score and whose leaves show the BM25 factors of the words scored.
# roots_are_scores FILE: each hit's line in FILE is followed by its explanation, whose root
# carries the hit's score.
roots_are_scores() {
  awk '/^[0-9]/ { score = $2; want = 1; next }
       want { if ($0 !~ /^    [0-9]/ || $1 != score) bad = 1; want = 0 }
       END { exit bad || want }' "$1"
}
for query in "scheduler pages" '"the scheduler"' "title:memory" "scheduler^1.7 pages^0.3"; do
  "$tool" search "$work/idx" "$query" > "$work/plain.txt"
  "$tool" search "$work/idx" "$query" --explain > "$work/explained.txt"
  grep -v '^ ' "$work/explained.txt" | cmp -s - "$work/plain.txt" || fail "query '$query': --explain changed the hits"
  [ -s "$work/plain.txt" ] || fail "query '$query': no hits"
  roots_are_scores "$work/explained.txt" \
    || { cat "$work/explained.txt" >&2; fail "query '$query': an explanation's root is not the hit's score"; }
  grep -q '^ *[0-9.]* idf' "$work/explained.txt" || fail "query '$query': no idf in the explanation"
  grep -q '^ *[0-9.]* dl, length of field' "$work/explained.txt" || fail "query '$query': no field length in the explanation"
done
"$tool" search "$work/idx" "scheduler pages" --explain > "$work/explained.txt"
grep -q '| Term=.*"pages"' "$work/explained.txt" || fail "the scored word is not named in the explanation"
[ "$("$tool" search "$work/idx" scheduler --explain --limit 1 | grep -c '^[0-9]')" = 1 ] || fail "--explain ignores --limit"
# A boost of 0 above two of the largest float scores every hit 0 (the two alone would be
# refused): the explanations say 0 as well, not NaN.
max_float=340282346638528859811704183484516925440
"$tool" search "$work/idx" "((title:scheduler^$max_float)^$max_float)^0" --explain > "$work/explained.txt"
[ "$(grep -c '^[0-9]' "$work/explained.txt")" = 2 ] || { cat "$work/explained.txt" >&2; fail "boosted to 0: not every hit"; }
roots_are_scores "$work/explained.txt" \
  || { cat "$work/explained.txt" >&2; fail "boosted to 0: an explanation's root is not the hit's score"; }

set +e
"$tool" search "$work/idx" 2> /dev/null; [ $? = 2 ] || fail "search without a query accepted"
"$tool" search "$work/idx" scheduler --limit 0 2> /dev/null; [ $? = 2 ] || fail "--limit 0 accepted"
"$tool" search "$work/nowhere" scheduler 2> /dev/null; [ $? = 1 ] || fail "search of a missing index did not fail"
"$tool" search "$work/idx" "nofield:scheduler" 2> "$work/err.txt"; [ $? = 1 ] || fail "a query on an unknown field did not fail"
grep -q "Query Parse Error: " "$work/err.txt" || fail "no parse error shown: $(cat "$work/err.txt")"
# Boosts whose product is beyond the floats (1e38 × 1e38, written out: the grammar takes no
# exponent) meeting a boost of 0 would score every hit NaN: an error, not an empty answer.
e38="1$(printf '0%.0s' $(seq 38))"
"$tool" search "$work/idx" "((title:scheduler^0)^$e38)^$e38" > "$work/out.txt" 2> "$work/err.txt"
[ $? = 1 ] || fail "a boost product beyond the floats did not fail: $(cat "$work/out.txt")"
grep -q "Boost factor inf is not a finite number" "$work/err.txt" || fail "no boost error shown: $(cat "$work/err.txt")"
echo ok
