#!/usr/bin/env bash
# The two-process link example: a service unit and a terminal unit joined by
# worldmap-linkhost; the terminal's frame is written as PNG.
#   tools/linkunit/link-example.sh [BUILD_DIR [OUT.png [REGION.mapdb LON LAT]]]
# Without a region the service serves the synthetic city and the terminal
# looks at its centre. Exits with the terminal's status.
set -euo pipefail
build=${1:-build}
out=${2:-out/terminal.png}
region=${3:-}
lon=${4:-116.39}
lat=${5:-39.91}
export LIBGL_ALWAYS_SOFTWARE=1
work=$(mktemp -d "${TMPDIR:-/tmp}/wm-link-example-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/linkhost/worldmap-linkhost" "$work/terminal.sock" "$work/service.sock" &
pids+=($!)
service_args=(service --link "$work/service.sock")
[ -n "$region" ] && service_args+=(--region "$region")
"$build/tools/linkunit/wm-linkunit" "${service_args[@]}" &
pids+=($!)
rc=0
"$build/tools/linkunit/wm-linkunit" terminal --link "$work/terminal.sock" --centre "$lon" "$lat" --out "$out" || rc=$?
# The terminal hung up: the link host and the service end by themselves.
for p in "${pids[@]}"; do wait "$p" || [ "$rc" -ne 0 ] || rc=1; done
pids=()
exit "$rc"
