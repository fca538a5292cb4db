#!/usr/bin/env bash
# sevrik-tool end to end: index a folder of three files (one hidden, one not Markdown or
# text, which are left out), dump the index, index again into the same index (a second
# segment), check it whole and then with a damaged file, and refuse a malformed command
# line.
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/docs/sub" "$work/docs/.hidden"
printf '# Alpha Guide\n\nHello world, hello.\n' > "$work/docs/a.md"
printf 'Second file\nworld again\n' > "$work/docs/sub/b.txt"
printf '\n## Gamma ##\ntext\n' > "$work/docs/c.markdown"
printf 'ignored\n' > "$work/docs/.hidden/d.md"
printf 'ignored\n' > "$work/docs/e.rs"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_line() {  # expect_line FILE LINE
  grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "missing line: $2"; }
}

"$tool" index "$work/docs" --index "$work/idx" > "$work/out.txt"
expect_line "$work/out.txt" "indexed 3 files into 1 segment(s), opstamp 4"
"$tool" dump "$work/idx" > "$work/dump.txt"
expect_line "$work/dump.txt" "opstamp 4"
expect_line "$work/dump.txt" "field 0 path text indexed stored fieldnorms"
expect_line "$work/dump.txt" "field 2 body text indexed fieldnorms"
grep -qE '^segment [0-9a-f]{32} max_doc 3 deleted 0$' "$work/dump.txt" || fail "no segment line"
expect_line "$work/dump.txt" "  terms path"
expect_line "$work/dump.txt" '    "sub/b.txt" 1'
expect_line "$work/dump.txt" "  terms body"
expect_line "$work/dump.txt" '    "hello" 1'
expect_line "$work/dump.txt" '    "world" 2'
expect_line "$work/dump.txt" '    "gamma" 1'
expect_line "$work/dump.txt" '    0 path="a.md" title="Alpha Guide"'
expect_line "$work/dump.txt" '    1 path="c.markdown" title="Gamma"'
expect_line "$work/dump.txt" '    2 path="sub/b.txt" title="Second file"'
! grep -q ignored "$work/dump.txt" || fail "a hidden or foreign file was indexed"

"$tool" index "$work/docs" --index "$work/idx" > "$work/out2.txt"
expect_line "$work/out2.txt" "indexed 3 files into 1 segment(s), opstamp 8"
"$tool" dump "$work/idx" > "$work/dump2.txt"
[ "$(grep -c '^segment ' "$work/dump2.txt")" = 2 ] || fail "expected two segments"

"$tool" check "$work/idx" > "$work/check.txt" || { cat "$work/check.txt" >&2; fail "check of a sound index failed"; }
expect_line "$work/check.txt" "ok: 2 segment(s), 6 document(s), $(grep -c '^    "' "$work/dump2.txt") term(s)"

set +e
# A damaged store: check names the file and exits 1.
store="$(ls "$work/idx"/*.store | head -n 1)"
printf 'X' | dd of="$store" bs=1 seek=3 conv=notrunc status=none
"$tool" check "$work/idx" > "$work/check2.txt"; [ $? = 1 ] || fail "check passed a damaged store"
grep -qF "$(basename "$store"): checksum mismatch" "$work/check2.txt" || { cat "$work/check2.txt" >&2; fail "no checksum line"; }
"$tool" check 2> /dev/null; [ $? = 2 ] || fail "check without an index accepted"
"$tool" index "$work/docs" 2> /dev/null; [ $? = 2 ] || fail "missing --index accepted"
"$tool" dump 2> /dev/null; [ $? = 2 ] || fail "dump without an index accepted"
"$tool" dump "$work/nowhere" 2> /dev/null; [ $? = 1 ] || fail "dump of a missing index did not fail"
echo ok
