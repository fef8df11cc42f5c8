#!/usr/bin/env bash
# Unit tests of the portable core (GoogleTest under CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
ctest --test-dir build/native --no-tests=error --output-on-failure -j "$(nproc)"
