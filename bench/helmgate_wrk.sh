#!/usr/bin/env bash
# Throughput of kestrix-helmgate beside nginx serving the same bytes, in one run:
#   GET /healthz, and GET /v1/denials holding 10,000 denials,
# each with wrk (2 threads, 64 connections, DURATION seconds, default 10), then
# the allow/block demonstration end to end (median and slowest of 20 calls).
# The demonstration uses bin/kestrix-supervisor with policy/max-boundary.yaml
# when it has been built, else it is skipped.
#
# Usage: bash bench/helmgate_wrk.sh      (after make build; needs wrk, nginx)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
duration=${DURATION:-10}
helmgate=$root/bin/kestrix-helmgate
for tool in wrk nginx python3 curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$helmgate" ] || { echo "missing: $helmgate (make build)" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/helmgate-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# --- the control plane, with its request log going nowhere -------------------
mkdir -p "$work/hg"
hg_port=$(free_port)
(cd "$work/hg" && ADDR=127.0.0.1:$hg_port KEY_DIR=keys exec "$helmgate" >/dev/null 2>"$work/hg/stderr") &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/hg/stderr" 2>/dev/null && break; sleep 0.05; done

python3 - "$hg_port" <<'PY'
import http.client, json, sys
conn = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
for i in range(10000):
    body = json.dumps({"action": "fs.read", "detail": f"deny /home/dev/.ssh/id_rsa {i}", "agent_id": "bench"})
    conn.request("POST", "/v1/denials", body=body)
    r = conn.getresponse(); r.read()
    assert r.status == 200
PY

# --- nginx with the same bytes as static files ------------------------------
mkdir -p "$work/nginx/html" "$work/nginx/tmp"
curl -sf "http://127.0.0.1:$hg_port/healthz" -o "$work/nginx/html/healthz"
curl -sf "http://127.0.0.1:$hg_port/v1/denials" -o "$work/nginx/html/denials"
# nginx workers may run as another user (www-data when started as root).
chmod 755 "$work" "$work/nginx" "$work/nginx/html"
chmod 644 "$work/nginx/html/"*
ng_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$ng_port;
    root $work/nginx/html;
    default_type application/json;
    location = /healthz { try_files /healthz =404; }
    location = /v1/denials { try_files /denials =404; }
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$ng_port/healthz" >/dev/null && break; sleep 0.05; done
cmp <(curl -sf "http://127.0.0.1:$ng_port/v1/denials") "$work/nginx/html/denials"

# --- wrk ---------------------------------------------------------------------
# Prints "req/s p99 errors" for one run.
bench() {
  local out
  out=$(wrk -t2 -c64 -d"${duration}s" --latency "$1")
  local rps p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | paste -sd';' || true)
  echo "$rps $p99 ${errors:-none}"
}

printf '%-30s %12s %10s  %s\n' "run" "req/s" "p99" "errors"
declare -A rps
for target in healthz denials; do
  path=/healthz
  [ "$target" = denials ] && path=/v1/denials
  for server in helmgate nginx; do
    port=$hg_port
    [ "$server" = nginx ] && port=$ng_port
    read -r r p e <<<"$(bench "http://127.0.0.1:$port$path")"
    rps[$server-$target]=$r
    printf '%-30s %12s %10s  %s\n' "$server GET $path" "$r" "$p" "$e"
  done
done
for target in healthz denials; do
  python3 -c "import sys; print(f'helmgate/nginx {sys.argv[1]}: {float(sys.argv[2])/float(sys.argv[3]):.0%}')" \
    "$target" "${rps[helmgate-$target]}" "${rps[nginx-$target]}"
done
echo "response sizes: /healthz $(wc -c <"$work/nginx/html/healthz") B, /v1/denials $(wc -c <"$work/nginx/html/denials") B"

# --- the demonstration, end to end ------------------------------------------
if [ -x "$root/bin/kestrix-supervisor" ]; then
  mkdir -p "$work/demo/bin" "$work/demo/policy"
  ln -s "$root/bin/kestrix-supervisor" "$work/demo/bin/kestrix-supervisor"
  cp "$root/policy/max-boundary.yaml" "$work/demo/policy/"
  (cd "$work/demo" && bin/kestrix-supervisor --keys artifacts/keys/install init-keys >/dev/null)
  demo_port=$(free_port)
  (cd "$work/demo" && ADDR=127.0.0.1:$demo_port KEY_DIR=keys exec "$helmgate" >/dev/null 2>"$work/demo/stderr") &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$work/demo/stderr" 2>/dev/null && break; sleep 0.05; done
  python3 - "$demo_port" <<'PY'
import http.client, statistics, sys, time
conn = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
times = []
for _ in range(20):
    t = time.perf_counter()
    conn.request("POST", "/v1/demo/allow-block")
    r = conn.getresponse(); r.read()
    times.append((time.perf_counter() - t) * 1000)
    assert r.status == 200, r.status
print(f"demonstration end to end: median {statistics.median(times):.1f} ms, slowest {max(times):.1f} ms (target < 50 ms)")
PY
else
  echo "demonstration: skipped (bin/kestrix-supervisor not built)"
fi
