#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make g++ libgtest-dev libgmock-dev      # native core and its unit tests
  clang libclang-rt-14-dev llvm                 # sanitizer runs and libFuzzer (llvm: the symbolizer)
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 # the Windows build
  wine wine64 xvfb xdotool x11-utils            # running the Windows build here
  chromium                                      # the page's browser tests
  glslang-tools                                 # checking the page's shader sources
  osslsigncode openssl                          # signing the build in the install tests, as a release is signed
)
# Node.js may come from elsewhere than Debian (with npm inside); only ask for it when missing.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
    --no-install-recommends "${missing[@]}"
fi

# Debian's own Node.js may be older than the Node packages need.
source scripts/node-env.sh
check_node

# Node packages, pinned by package-lock.json.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
