#!/usr/bin/env bash
# Builds on Windows, in the MSYS2 MINGW64 shell after scripts/setup-windows.sh, with MSYS2's
# mingw-w64 toolchain: the portable core's unit tests into build/native (run them with
# scripts/test-native.sh) and OrvessaNight.scr with the test helpers into build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVESSA_WINDOWS_UNIT_TESTS=ON >/dev/null
cmake --build build/native -j "$jobs"
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j "$jobs"
