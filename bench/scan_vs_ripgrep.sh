#!/usr/bin/env bash
# Scanner throughput beside ripgrep's on the same bytes: an 8 MB clean body in
# a temporary file, searched by `scan_file` (the whole scan: re-joined lines,
# decoded words, four patterns) and by `rg -c` with the same four expressions.
# Both are timed as whole processes (start, read, search), RUNS times each,
# alternating; the medians give MB/s and the ratio.
#
#   bench/scan_vs_ripgrep.sh            # needs a build in ./build (make build)
#   BUILD=build-x RUNS=21 BYTES=8000000 KIND=clean bench/scan_vs_ripgrep.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[[ $build = /* ]] || build=$root/$build
runs=${RUNS:-11}
bytes=${BYTES:-8000000}
kind=${KIND:-clean}
scan_file=$build/bench/scan_file
sample_body=$build/bench/sample_body

for tool in "$scan_file" "$sample_body"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (make build)" >&2; exit 1; }
done
command -v rg >/dev/null || { echo "ripgrep (rg) is not installed: tools/install-deps.sh" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
body=$tmp/body.txt
"$sample_body" "$kind" "$bytes" >"$body"

# The scanner's expressions in ripgrep's syntax. Rust's regex has RE2's
# syntax and, like the scanner's table, folds case the Unicode way; the
# white-space class is spelled out the same way. ripgrep searches line by line,
# so there its white space never spans a line break.
ws='[\t-\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}]'
patterns=(
  'AKIA[A-Z0-9]{16}'
  "(?i)(api[_-]?key|secret|token)$ws*[:=]$ws*['\"]?(?-i:[A-Za-z0-9_\\-]){16,}"
  '-----BEGIN (RSA |EC |OPENSSH )?PRIVATE KEY-----'
  'ghp_[A-Za-z0-9]{20,}')
rg_args=(--no-config --no-ignore --hidden -c)
for p in "${patterns[@]}"; do rg_args+=(-e "$p"); done

# rg exits 1 when nothing matched, 2 on an error (which must not pass as fast).
rg_count() {
  local status=0
  rg "$@" || status=$?
  ((status <= 1)) || { echo "rg failed ($status)" >&2; exit 1; }
}

# Each expression finds its secret, in both programs.
secrets=$tmp/secrets.txt
printf '%s\n' "AKIAIOSFODNN7EXAMPLE" "api_key = 'abcdefghij0123456789'" \
  "-----BEGIN OPENSSH PRIVATE KEY-----" "ghp_abcdefghij0123456789ABCD" >"$secrets"
for p in "${patterns[@]}"; do
  [[ $(rg_count --no-config -c -e "$p" "$secrets") == 1 ]] || { echo "rg misses: $p" >&2; exit 1; }
done
[[ $("$scan_file" "$secrets") == "deny aws_access_key generic_api_key github_pat private_key_header" ]] ||
  { echo "scan_file misses a secret" >&2; exit 1; }

# Both must agree that the body is clean before their times mean anything.
verdict=$("$scan_file" "$body")
matches=$(rg_count "${rg_args[@]}" "$body")
echo "body: $kind, $bytes bytes; scan_file says \"$verdict\", rg counts ${matches:-0} matching lines"

# Each run is timed as a child process: wall-clock time and the CPU time it
# used (user + system, from wait4). On a shared machine the CPU time is the
# steadier figure; both are printed, and the ratio is given for both.
python3 - "$runs" "$bytes" "$body" "$scan_file" -- rg "${rg_args[@]}" <<'PY'
import os, statistics, sys, time

runs, size, body, scan_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
rg = sys.argv[6:] + [body]

def timed(argv):
    devnull = os.open(os.devnull, os.O_WRONLY)
    t0 = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, _, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    os.close(devnull)
    return wall, usage.ru_utime + usage.ru_stime

scan, ripgrep = [], []
for _ in range(runs):
    scan.append(timed([scan_file, body]))
    ripgrep.append(timed(rg))

def report(name, samples):
    wall = statistics.median(s[0] for s in samples)
    cpu = statistics.median(s[1] for s in samples)
    print(f"{name:10} wall {wall * 1e3:7.2f} ms {size / wall / 1e6:7.1f} MB/s   "
          f"cpu {cpu * 1e3:7.2f} ms {size / cpu / 1e6:7.1f} MB/s   (median of {runs})")
    return wall, cpu

sw, sc = report("scan_file", scan)
rw, rc = report("ripgrep", ripgrep)
print(f"scan/ripgrep throughput ratio: wall {rw / sw:.2f}, cpu {rc / sc:.2f}")
PY
