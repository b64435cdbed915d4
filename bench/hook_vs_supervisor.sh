#!/usr/bin/env bash
# kestrix-hook's whole run (read the event, work out the questions, run the
# supervisor, answer) beside a bare run of the supervisor asking the same
# question. Each command runs N times in a loop, in alternating rounds; the
# best round counts. Prints milliseconds per run and the hook's ratio to the
# bare supervisor (target: at most 1.5).
#
#   read   Claude Code Read of a file       vs  check-fs
#   shell  Claude Code Bash "git status"    vs  check-exec of /usr/bin/git
#   pipe   Bash with three programs         vs  eval of the same three
#
# "floor" is build/src/hook/hook_spawn_floor running the same supervisor call:
# a static program that only starts the supervisor through run_child and
# waits, i.e. the cost of a second process, which the hook cannot go below.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KESTRIX_BIN:-$root/bin}
build=${BUILD:-$root/build}
[[ $build = /* ]] || build=$root/$build
floor=$build/src/hook/hook_spawn_floor
N=${N:-300}
ROUNDS=${ROUNDS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A bundle of its own, so that the benchmark never touches the checkout's key.
mkdir -p "$work/bundle/bin" "$work/bundle/policy" "$work/bundle/artifacts/keys"
ln -s "$bin/kestrix-supervisor" "$work/bundle/bin/kestrix-supervisor"
cp "$root/policy/max-boundary.yaml" "$work/bundle/policy/"
"$bin/kestrix-supervisor" --keys "$work/bundle/artifacts/keys/install" init-keys > /dev/null

for p in git grep head; do
  command -v "$p" > /dev/null || { echo "hook_vs_supervisor: needs $p on PATH" >&2; exit 1; }
done
printf '{"hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"/workspace/app/main.rs"},"cwd":"/workspace"}' > "$work/read.json"
printf '{"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git status"},"cwd":"/workspace"}' > "$work/shell.json"
printf '{"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git log | grep fix | head -5"},"cwd":"/workspace"}' > "$work/pipe.json"
printf '{"exec":["%s","%s","%s"]}' "$(command -v git)" "$(command -v grep)" "$(command -v head)" > "$work/pipe-req.json"

sv="$bin/kestrix-supervisor --policy $work/bundle/policy/max-boundary.yaml --keys $work/bundle/artifacts/keys/install"
hook="$bin/kestrix-hook --agent claude --root $work/bundle"
declare -A cmds=(
  [sv-read]="$sv check-fs /workspace/app/main.rs"
  [hook-read]="$hook < $work/read.json"
  [sv-shell]="$sv check-exec $(command -v git)"
  [hook-shell]="$hook < $work/shell.json"
  [sv-pipe]="$sv eval --request-file $work/pipe-req.json"
  [hook-pipe]="$hook < $work/pipe.json"
)
order=(sv-read hook-read sv-shell hook-shell sv-pipe hook-pipe)
if [ -x "$floor" ]; then
  for kind in read shell pipe; do
    cmds[floor-$kind]="$floor ${cmds[sv-$kind]}"
    order+=("floor-$kind")
  done
fi
declare -A best

# Every hook run must really allow (no output for Claude Code) before timing.
for kind in read shell pipe; do
  out=$($hook < "$work/$kind.json")
  [ -z "$out" ] || { echo "hook_vs_supervisor: $kind was not allowed: $out" >&2; exit 1; }
done

for ((r = 0; r < ROUNDS; r++)); do
  for name in "${order[@]}"; do
    cmd=${cmds[$name]}
    start=$(date +%s%N)
    for ((i = 0; i < N; i++)); do eval "$cmd" > /dev/null || [ $? -eq 2 ]; done
    end=$(date +%s%N)
    per=$(((end - start) / N))
    if [ -z "${best[$name]:-}" ] || [ "$per" -lt "${best[$name]}" ]; then best[$name]=$per; fi
  done
done

printf '%-6s %14s %10s %8s %10s %8s\n' case "supervisor ms" "hook ms" ratio "floor ms" ratio
for kind in read shell pipe; do
  awk -v n="$kind" -v s="${best[sv-$kind]}" -v h="${best[hook-$kind]}" -v f="${best[floor-$kind]:-0}" \
    'BEGIN { printf "%-6s %14.3f %10.3f %8.2f", n, s / 1e6, h / 1e6, h / s;
             if (f > 0) printf " %10.3f %8.2f", f / 1e6, f / s; printf "\n" }'
done
