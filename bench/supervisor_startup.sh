#!/usr/bin/env bash
# The supervisor's whole run beside the cost of starting a process at all.
# Each command runs N times in a loop (alternating rounds); the script prints
# milliseconds per run and the ratio to /bin/true. The supervisor answers
# check-fs, check-net with a small body (the scanner's patterns are built), and
# eval of a small batch, against the default boundary with a fresh install key.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KESTRIX_BIN:-$root/bin}
N=${N:-300}
ROUNDS=${ROUNDS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/kestrix-supervisor" --keys "$work/keys" init-keys > /dev/null
printf '{"fs_reads":["/workspace/a"],"exec":["/usr/bin/git"],"net":[{"host":"api.github.com","method":"GET","body":"hello"}]}' > "$work/req.json"
sv=("$bin/kestrix-supervisor" --policy "$root/policy/max-boundary.yaml" --keys "$work/keys")

declare -A cmds=(
  [true]="/bin/true"
  [check-fs]="${sv[*]} check-fs /workspace/app/main.rs"
  [check-net]="${sv[*]} check-net api.github.com GET --body hello"
  [eval]="${sv[*]} eval --request-file $work/req.json"
)
order=(true check-fs check-net eval)
declare -A best

for ((r = 0; r < ROUNDS; r++)); do
  for name in "${order[@]}"; do
    read -r -a argv <<< "${cmds[$name]}"
    start=$(date +%s%N)
    for ((i = 0; i < N; i++)); do "${argv[@]}" > /dev/null || [ $? -eq 2 ]; done
    end=$(date +%s%N)
    per=$(( (end - start) / N ))
    if [ -z "${best[$name]:-}" ] || [ "$per" -lt "${best[$name]}" ]; then best[$name]=$per; fi
  done
done

printf '%-10s %10s %8s\n' command ms/run "x true"
for name in "${order[@]}"; do
  awk -v n="$name" -v t="${best[$name]}" -v b="${best[true]}" \
    'BEGIN { printf "%-10s %10.3f %8.2f\n", n, t / 1e6, t / b }'
done
