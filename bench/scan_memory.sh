#!/usr/bin/env bash
# Peak memory of one scan of a 9,000,000-byte body (over the size that can be
# vouched for, so everything is searched and the verdict is "unknown"):
# `scan_file` reads the file and scans it under GNU time, whose maximum
# resident set size is printed as a multiple of the body's size.
#
#   bench/scan_memory.sh                      # the clean body
#   bench/scan_memory.sh clean one_base64_word base64_words
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[[ $build = /* ]] || build=$root/$build
bytes=${BYTES:-9000000}
scan_file=$build/bench/scan_file
sample_body=$build/bench/sample_body

for tool in "$scan_file" "$sample_body"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (make build)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "GNU time is not installed: tools/install-deps.sh" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
kinds=("$@")
((${#kinds[@]})) || kinds=(clean)
for kind in "${kinds[@]}"; do
  "$sample_body" "$kind" "$bytes" >"$tmp/body"
  verdict=$(/usr/bin/time -v -o "$tmp/time" "$scan_file" "$tmp/body")
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time")
  awk -v k="$kind" -v kb="$kb" -v b="$bytes" -v v="$verdict" 'BEGIN {
    printf "%-16s %d bytes: peak RSS %6.1f MB = %.2f x body  (%s)\n", k, b, kb * 1024 / 1e6, kb * 1024 / b, v
  }'
done
