#!/usr/bin/env bash
# The tests of the scripts and the build's checks: show.sh's browser command on an Xvfb of their own
# with no window manager, the empty-suite guards, the Node.js range, and a plain CMake configure of
# a clean copy without the Node packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
check_node
[ -d node_modules/esbuild ] || npm ci --no-audit --no-fund
run_node_tests "tooling tests" tests/tooling --test-timeout=180000
