#!/usr/bin/env bash
# The Windows build's tests, under Wine on a two-monitor Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
ctest --test-dir build/windows --no-tests=error --output-on-failure
