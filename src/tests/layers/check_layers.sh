#!/usr/bin/env bash
# Checks that the C++ code includes only from the layers below it:
#   src/app → src/<feature> → src/base → shell/ and sevrik/
# - shell/ includes nothing from src/;
# - sevrik/ includes nothing from src/ or shell/;
# - src/base includes nothing from src/app or a feature;
# - a feature includes nothing from src/app.
# A quoted include "X" is taken to come from src/ when src/X exists. Prints every violation
# as "file: line" and fails when there is one.
set -euo pipefail
root="${1:?usage: check_layers.sh <source root>}"
cd "$root"

status=0
violation() {  # file, include line, rule
  echo "$1: $2    ($3)"
  status=1
}

src_layer_of() {  # include path → its layer in src/ ("app", "base", a feature), or empty
  local path="$1"
  if [ -e "src/$path" ]; then echo "${path%%/*}"; fi
}

check_tree() {  # tree, rule name, allowed-layer predicate
  local tree="$1" rule="$2" allowed="$3"
  while IFS= read -r hit; do
    local file="${hit%%:*}" rest="${hit#*:}"
    local line="${rest#*:}"
    local path="${line#*\"}"; path="${path%%\"*}"
    local layer; layer="$(src_layer_of "$path")"
    if [ -n "$layer" ] && ! "$allowed" "$layer" "$file"; then violation "$file" "$line" "$rule"; fi
    if [ "$tree" = sevrik ] && [[ "$path" == shell/* ]]; then violation "$file" "$line" "$rule"; fi
  done < <(find "$tree" \( -name '*.h' -o -name '*.cpp' \) -not -path '*/node_modules/*' -print0 |
           xargs -0 -r grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)
}

nothing() { return 1; }
base_only() { [ "$1" = base ]; }
not_app() { [ "$1" != app ] && [ "$1" != tests ]; }

check_tree shell "the shell includes nothing from src/" nothing
check_tree sevrik "the engine includes nothing outside sevrik/" nothing
check_tree src/base "src/base includes only src/base" base_only
for feature in src/*/; do
  feature="${feature%/}"
  case "$feature" in src/app | src/base | src/tests) continue ;; esac
  check_tree "$feature" "a feature does not include src/app" not_app
done

if [ "$status" = 0 ]; then echo "layers: every include runs downwards"; fi
exit "$status"
