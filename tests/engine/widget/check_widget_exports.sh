#!/usr/bin/env bash
# check_widget_exports.sh LIB LIST: every symbol of LIST (one a line, '#'
# comments) is a function LIB defines and exports.
set -euo pipefail
lib=$1
list=$2
defined=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }')
status=0
count=0
while read -r name; do
  case "$name" in ''|'#'*) continue ;; esac
  count=$((count + 1))
  if ! grep -qxF "$name" <<<"$defined"; then
    echo "not exported: $name"
    status=1
  fi
done <"$list"
echo "$count widget functions checked"
exit $status
