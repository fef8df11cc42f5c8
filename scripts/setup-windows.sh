#!/usr/bin/env bash
# Installs what building and testing on Windows need, in the MSYS2 MINGW64 shell (MSYS2 comes from
# msys2.org; hosted Windows runners have it in C:\msys64): the mingw-w64 toolchain, CMake, Ninja and
# GoogleTest from MSYS2's packages, Node.js when none is on the PATH, and the Node packages pinned
# in package-lock.json; stops when the Node.js on the PATH is outside package.json's "engines" range.
# Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${MSYSTEM:-}" != MINGW64 ] || ! command -v pacman >/dev/null; then
  echo "setup-windows: run this in the MSYS2 MINGW64 shell" >&2
  exit 1
fi
packages=(mingw-w64-x86_64-gcc mingw-w64-x86_64-cmake mingw-w64-x86_64-ninja mingw-w64-x86_64-gtest)
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(mingw-w64-x86_64-nodejs)
fi
pacman -Sy --needed --noconfirm "${packages[@]}"
source scripts/node-env.sh
check_node
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
