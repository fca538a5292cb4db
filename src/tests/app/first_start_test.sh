#!/usr/bin/env bash
# The application's first start under Xvfb creates the database in the configuration
# directory: the ten tables and three indexes, WAL journal mode, one bookkeeping row with the
# schema's checksum. A second start after the bookkeeping was tampered with stops with exit
# status 101 before any window, naming the migration. The first start is given arguments
# that are not switches (as a launcher passing a file would): they are ignored with a
# warning record and the start goes on.
#
#   first_start_test.sh <path of tovrin-zaza>
set -uo pipefail
app="$1"
for tool in xvfb-run sqlite3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
root="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null
  fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$root/app.log" ] && sed 's/^/  app: /' "$root/app.log"; exit 1; }

mkdir -p "$root/home"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" SHELL=/bin/sh
db="$root/config/com.tovrin.zaza/tovrin_zaza.db"

setsid xvfb-run -a "$app" "$root/home/notes.md" --no-such-switch >"$root/app.log" 2>&1 &
pid=$!
# The set-up hook runs after the build (and so after the migration) once the window exists.
for _ in $(seq 1 600); do
  [ -d "$root/data/com.tovrin.zaza/docs_indices" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the application ended during start-up"
  sleep 0.1
done
[ -f "$db" ] || fail "no database file at $db"
for arg in "$root/home/notes.md" --no-such-switch; do
  grep -q "WARN  tovrin_zaza_lib\] ignoring the unknown command-line argument '$arg'" "$root/app.log" \
    || fail "no warning for the argument $arg"
done

q() { sqlite3 -batch -noheader "$db" "$1"; }
tables="$(q "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table'
             AND name NOT LIKE 'sqlite_%' AND name <> '_schema_migrations' ORDER BY rowid)")"
[ "$tables" = "projects chats threads messages project_dirs project_dirs_files message_attachments zaza_attachments docs_repos message_tools" ] \
  || fail "tables: $tables"
indexes="$(q "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index'
              AND tbl_name = 'project_dirs_files' AND name LIKE 'idx_%' ORDER BY rowid)")"
[ "$indexes" = "idx_files_filename idx_files_extension idx_files_project_dir" ] || fail "indexes: $indexes"
mode="$(q "PRAGMA journal_mode")"
[ "$mode" = "wal" ] || fail "journal mode: $mode"
row="$(q "SELECT version || '|' || description || '|' || success || '|' || lower(hex(checksum)) FROM _schema_migrations")"
[ "$row" = "1|Initialize DB structure|1|123b8554c81f8d01ca52074d732d28360f5e317fcac62826d243af7aaed3f03a10eeb977b5d8c88a134163d706fc6071" ] \
  || fail "bookkeeping: $row"

kill -TERM -- "-$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""

q "UPDATE _schema_migrations SET checksum = X'00'"
timeout 60 xvfb-run -a "$app" >"$root/app.log" 2>&1
status=$?
[ "$status" = 101 ] || fail "tampered bookkeeping: exit status $status, expected 101"
grep -q "migration 1 was previously applied but has been modified" "$root/app.log" || fail "no migration message"

echo "1 passed, 0 failed"
