#!/usr/bin/env bash
# `make run`: starts the control plane from the repository root, which is also
# its runtime bundle (bin/, policy/, artifacts/). make has built the programs;
# this makes the supervisor's install key on first use, so the allow/block
# demonstration works out of the box. ADDR and KEY_DIR pass through.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ ! -f artifacts/keys/install/ed25519.sk ]; then
  if [ ! -x bin/kestrix-supervisor ]; then
    echo "run: bin/kestrix-supervisor is missing; build it first (make build)" >&2
    exit 1
  fi
  echo "run: creating the install key in artifacts/keys/install" >&2
  bin/kestrix-supervisor --keys artifacts/keys/install init-keys >&2
fi

addr=${ADDR:-127.0.0.1:8080}
host=${addr%:*}
port=${addr##*:}
case "$host" in
  "" | 0.0.0.0 | "[::]") host=localhost ;;
esac
echo "kestrix control plane"
echo "  setup:   http://$host:$port/setup"
echo "  console: http://$host:$port/console"
exec bin/kestrix-helmgate
