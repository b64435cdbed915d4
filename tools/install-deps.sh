#!/usr/bin/env bash
# Installs every Debian package that building and testing kestrix needs, and the
# browser-test packages from npm. Idempotent: does nothing when all is present,
# and runs `apt-get update` only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcli11-dev libyaml-dev nlohmann-json3-dev libre2-dev libsodium-dev
  libunistring-dev libboost-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl python3 curl
  ripgrep time wrk nginx
  nodejs npm chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # A tool that is already on PATH from elsewhere (node, npm) is good enough.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  # nginx is only a benchmark peer (bench/ starts its own on loopback): keep
  # the package from starting a web server on port 80.
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 || status=$?
  if [ -n "$policy" ]; then $sudo rm -f "$policy"; fi
  if [ "$status" -ne 0 ]; then exit "$status"; fi
fi

# Browser tests: playwright-core only (it never downloads a browser; Debian's
# chromium is used).
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/tests/browser/package-lock.json" ] && [ ! -d "$root/tests/browser/node_modules/playwright-core" ]; then
  echo "install-deps: npm ci in tests/browser" >&2
  (cd "$root/tests/browser" && npm ci --no-audit --no-fund >&2)
fi
