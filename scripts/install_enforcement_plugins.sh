#!/usr/bin/env bash
# Finds and installs the sandboxes ("enforcement plugins") kestrix can use on
# this computer, then writes artifacts/plugins/status.json (relative to the
# working directory, which is the bundle root):
#
#   {"plugins": [{"id", "name", "available", "detail"}, ...],
#    "probed_at": "...", "probe_only": false, "install_ok": true}
#
#   ostrane        kestrix-supervisor of this bundle and its install key
#   bubblewrap     bwrap (Debian package bubblewrap)
#   srt            Anthropic sandbox runtime (npm @anthropic-ai/sandbox-runtime;
#                  on Linux it uses bubblewrap, socat and ripgrep)
#   landrun, nono  found when installed; neither Debian nor npm offers them
#   nvidia-sentry  available only with an NVIDIA BlueField device
#
# Installs what is missing and offered by Debian or npm, as root (or through
# password-less sudo). Exit status 0 when every install step succeeded (or
# nothing needed installing), 1 otherwise.
#
# Environment:
#   KESTRIX_PLUGINS_PROBE_ONLY=1  probe and write the status file, install nothing
#                                 (same as --probe-only)
#   KESTRIX_APT, KESTRIX_NPM      the apt-get and npm commands (default apt-get, npm)
#   KESTRIX_PLUGIN_PATH           where to look for the sandbox programs (default PATH)
#   KESTRIX_LSPCI, KESTRIX_SYSFS  lspci command and sysfs root for the BlueField probe
set -u

probe_only=0
case "${KESTRIX_PLUGINS_PROBE_ONLY:-}" in 1 | true | yes) probe_only=1 ;; esac
for arg in "$@"; do
  case "$arg" in
    --probe-only) probe_only=1 ;;
    -h | --help)
      sed -n '2,/^set -u/p' "$0" | sed -e '/^set -u/d' -e 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "install_enforcement_plugins.sh: unknown argument $arg (try --help)" >&2
      exit 2
      ;;
  esac
done

read -r -a apt_cmd <<<"${KESTRIX_APT:-apt-get}"
read -r -a npm_cmd <<<"${KESTRIX_NPM:-npm}"
sysfs="${KESTRIX_SYSFS:-/sys}"
status_dir="artifacts/plugins"
status_file="$status_dir/status.json"

lookup() { PATH="${KESTRIX_PLUGIN_PATH:-$PATH}" command -v "$1" 2>/dev/null; }

# First line of a program's version output, or nothing.
version_of() { timeout 10 "$@" 2>&1 </dev/null | head -n 1 | tr -d '\r'; }

json_string() {
  local s=$1
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  s=${s//$'\n'/\\n}
  s=${s//$'\r'/\\r}
  s=${s//$'\t'/\\t}
  # Any other control character has no place in a detail text.
  s=$(printf '%s' "$s" | tr -d '\000-\037')
  printf '"%s"' "$s"
}

ids=(ostrane bubblewrap srt landrun nono nvidia-sentry)
declare -A name=(
  [ostrane]="Ostrane (kestrix-supervisor)"
  [bubblewrap]="bubblewrap"
  [srt]="Anthropic sandbox runtime (srt)"
  [landrun]="landrun"
  [nono]="nono"
  [nvidia-sentry]="NVIDIA Sentry (BlueField)"
)
declare -A available detail

probe_ostrane() {
  if [ ! -x bin/kestrix-supervisor ]; then
    available[ostrane]=false
    detail[ostrane]="bin/kestrix-supervisor is missing: build kestrix (make build)"
  elif [ ! -f artifacts/keys/install/ed25519.sk ]; then
    available[ostrane]=false
    detail[ostrane]="kestrix-supervisor has no install key yet (artifacts/keys/install)"
  else
    available[ostrane]=true
    detail[ostrane]="bin/kestrix-supervisor with the install key in artifacts/keys/install"
  fi
}

probe_bubblewrap() {
  local bwrap out
  bwrap=$(lookup bwrap)
  if [ -z "$bwrap" ]; then
    available[bubblewrap]=false
    detail[bubblewrap]="not installed (Debian package bubblewrap)"
    return
  fi
  # Installed is not enough: user namespaces may be switched off here.
  if out=$(timeout 10 "$bwrap" --ro-bind / / true 2>&1 </dev/null); then
    available[bubblewrap]=true
    detail[bubblewrap]="$(version_of "$bwrap" --version) at $bwrap"
  else
    available[bubblewrap]=false
    detail[bubblewrap]="installed at $bwrap but cannot make a sandbox here: $(printf '%s' "$out" | head -n 1)"
  fi
}

probe_srt() {
  local srt v
  srt=$(lookup srt)
  if [ -z "$srt" ]; then
    available[srt]=false
    detail[srt]="not installed (npm package @anthropic-ai/sandbox-runtime)"
  elif v=$(version_of "$srt" --version) && [ -n "$v" ]; then
    available[srt]=true
    detail[srt]="srt $v at $srt"
    if [ "${available[bubblewrap]}" != true ]; then
      available[srt]=false
      detail[srt]="srt $v at $srt, but it needs a working bubblewrap on Linux"
    fi
  else
    available[srt]=false
    detail[srt]="installed at $srt but does not run"
  fi
}

probe_plain() { # id program
  local path
  path=$(lookup "$2")
  if [ -n "$path" ]; then
    available[$1]=true
    detail[$1]="$(version_of "$path" --version) at $path"
  else
    available[$1]=false
    detail[$1]="not installed; neither Debian nor npm offers it, install it by hand to use it"
  fi
}

bluefield_found() {
  local lspci out dev id
  lspci=${KESTRIX_LSPCI:-lspci}
  if command -v "${lspci%% *}" >/dev/null 2>&1; then
    out=$($lspci 2>/dev/null | grep -i bluefield | head -n 1)
    if [ -n "$out" ]; then
      printf '%s' "$out"
      return 0
    fi
  fi
  # Without lspci: Mellanox devices (vendor 0x15b3) with a BlueField device id.
  for dev in "$sysfs"/class/infiniband/*/device "$sysfs"/bus/pci/devices/*; do
    [ -r "$dev/vendor" ] && [ -r "$dev/device" ] || continue
    [ "$(cat "$dev/vendor")" = 0x15b3 ] || continue
    id=$(cat "$dev/device")
    case "$id" in
      0xa2d2 | 0xa2d6 | 0xa2dc)
        printf 'Mellanox device %s at %s' "$id" "${dev##*/}"
        return 0
        ;;
    esac
  done
  return 1
}

probe_sentry() {
  local found
  if found=$(bluefield_found); then
    available[nvidia-sentry]=true
    detail[nvidia-sentry]="BlueField device present: $found"
  else
    available[nvidia-sentry]=false
    detail[nvidia-sentry]="no NVIDIA BlueField device on this computer"
  fi
}

probe_all() {
  probe_ostrane
  probe_bubblewrap
  probe_srt
  probe_plain landrun landrun
  probe_plain nono nono
  probe_sentry
}

# Runs a command as root: directly, or through password-less sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo -n "$@"
  else
    echo "  needs root: $*" >&2
    return 1
  fi
}

install_ok=true
installed=()
failed=()

install_missing() {
  local apt_packages=()
  [ "${available[bubblewrap]}" = true ] || [ -n "$(lookup bwrap)" ] || apt_packages+=(bubblewrap)
  if [ "${available[srt]}" != true ] && [ -z "$(lookup srt)" ]; then
    [ -n "$(lookup socat)" ] || apt_packages+=(socat)
    [ -n "$(lookup rg)" ] || apt_packages+=(ripgrep)
  fi

  if ((${#apt_packages[@]})); then
    echo "Installing from Debian: ${apt_packages[*]}"
    if as_root "${apt_cmd[@]}" update -qq &&
      as_root env DEBIAN_FRONTEND=noninteractive "${apt_cmd[@]}" install -y -qq --no-install-recommends "${apt_packages[@]}"; then
      installed+=("${apt_packages[@]}")
    else
      failed+=("${apt_packages[@]}")
      install_ok=false
    fi
  fi

  if [ "${available[srt]}" != true ] && [ -z "$(lookup srt)" ]; then
    echo "Installing from npm: @anthropic-ai/sandbox-runtime"
    if ! command -v "${npm_cmd[0]}" >/dev/null 2>&1; then
      echo "  npm is not installed"
      failed+=(srt)
      install_ok=false
    elif as_root "${npm_cmd[@]}" install -g --no-audit --no-fund @anthropic-ai/sandbox-runtime; then
      installed+=(srt)
    else
      failed+=(srt)
      install_ok=false
    fi
  fi

  if [ -x bin/kestrix-supervisor ] && [ ! -f artifacts/keys/install/ed25519.sk ]; then
    echo "Creating the supervisor's install key in artifacts/keys/install"
    if bin/kestrix-supervisor --keys artifacts/keys/install init-keys >/dev/null; then
      installed+=("install key")
    else
      failed+=("install key")
      install_ok=false
    fi
  fi
}

write_status() {
  local tmp first=1 id
  mkdir -p "$status_dir" || return 1
  tmp=$(mktemp "$status_dir/.status.json.XXXXXX") || return 1
  {
    printf '{\n  "plugins": ['
    for id in "${ids[@]}"; do
      ((first)) || printf ','
      first=0
      printf '\n    {"id": %s, "name": %s, "available": %s, "detail": %s}' \
        "$(json_string "$id")" "$(json_string "${name[$id]}")" "${available[$id]}" "$(json_string "${detail[$id]}")"
    done
    printf '\n  ],\n  "probed_at": %s,\n' "$(json_string "$(date -u +%Y-%m-%dT%H:%M:%SZ)")"
    printf '  "probe_only": %s,\n' "$([ "$probe_only" = 1 ] && echo true || echo false)"
    printf '  "install_ok": %s\n}\n' "$install_ok"
  } >"$tmp" && chmod 0644 "$tmp" && mv -f "$tmp" "$status_file" || {
    rm -f "$tmp"
    return 1
  }
}

echo "kestrix sandboxes on this computer"
probe_all
if [ "$probe_only" = 0 ]; then
  install_missing
  probe_all # see what the installs changed
fi

for id in "${ids[@]}"; do
  if [ "${available[$id]}" = true ]; then mark="on "; else mark="off"; fi
  printf '  [%s] %-14s %s\n' "$mark" "$id" "${detail[$id]}"
done
((${#installed[@]})) && echo "Installed: ${installed[*]}"
((${#failed[@]})) && echo "Could not install: ${failed[*]}"
if ! write_status; then
  echo "Error: cannot write $status_file" >&2
  exit 1
fi
echo "Status written to $status_file"
[ "$install_ok" = true ] || exit 1
exit 0
