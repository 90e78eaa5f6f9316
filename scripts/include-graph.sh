#!/usr/bin/env bash
# The include graph between the folders of src/: one line per pair of
# folders, with the number of #include lines that make the edge.
#
#   scripts/include-graph.sh           prints the graph
#   scripts/include-graph.sh --check   also fails on every include that goes
#                                      against the layers (listed below)
#
# Layers look down only. A folder may include itself and the folders named
# after it here; nothing else.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
  [platform]=""
  [processing]="platform"
  [monitor]="platform processing"
  [transport]="platform monitor"
  [widgets]="platform"
  [mqtt]="platform"
  [display]="platform processing monitor widgets"
  [panels]="platform processing monitor widgets display"
  # app also starts the built-in simulator of the demo mode (tools/sim).
  [app]="platform processing monitor transport widgets display panels mqtt sim"
)

check=0
[ "${1:-}" = "--check" ] && check=1

edges=$(grep -rnoE '^#include "[a-z]+/[^"]+"' --include='*.h' --include='*.cpp' . |
  sed -E 's|^\./||; s|^([a-z]+)/[^:]*:[0-9]+:#include "([a-z]+)/.*|\1 \2|' |
  awk '$1 != $2')
echo "$edges" | sort | uniq -c | awk '{ printf "%6d  %s -> %s\n", $1, $2, $3 }'

[ $check = 1 ] || exit 0
bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    target=$(sed -E 's|^[^:]*:[0-9]+:#include "([a-z]+)/.*|\1|' <<<"$hit")
    [ "$target" = "$folder" ] && continue
    case " ${allowed[$folder]} " in *" $target "*) continue ;; esac
    echo "against the layers: src/$hit" >&2
    bad=1
  done < <(grep -rnE '^#include "[a-z]+/[^"]+"' --include='*.h' --include='*.cpp' "$folder" || true)
done
for folder in */; do
  folder=${folder%/}
  [ -n "${allowed[$folder]+x}" ] || { echo "folder src/$folder has no place in the layers" >&2; bad=1; }
done
[ $bad = 0 ] && echo "The layers hold: every include looks down."
exit $bad
