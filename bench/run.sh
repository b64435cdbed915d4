#!/usr/bin/env bash
# Runs every benchmark of bench/ against the build in ./build (or $BUILD):
# the scanner's micro-benchmarks, the comparison with ripgrep, peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[[ $build = /* ]] || build=$root/$build
export BUILD=$build

"$build/bench/scan_bench" --benchmark_min_time=1
echo
bash "$root/bench/scan_vs_ripgrep.sh"
echo
bash "$root/bench/scan_memory.sh" clean base64_words one_base64_word
echo
bash "$root/bench/supervisor_startup.sh"
echo
bash "$root/bench/hook_vs_supervisor.sh"
echo
bash "$root/bench/helmgate_wrk.sh"
