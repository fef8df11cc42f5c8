#!/usr/bin/env bash
# The night page's tests: the logic in Node (node:test, no browser), then the shipped document in
# headless Chromium (the system's own browser, driven by playwright-core), then in a real Chromium
# window on an Xvfb of its own. Each suite fails when it finds no test file or runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
check_node
page="${ORVESSA_PAGE:-$PWD/build/native/page/orvessa-night.html}"
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund
if [ ! -f "$page" ]; then
  node page/build.mjs "$page"
fi
export ORVESSA_PAGE="$page"
status=0
echo "== page logic tests"
run_node_tests "page logic tests" tests/page --import ./tests/page/text-imports.mjs --test-timeout=60000 || status=1
echo "== page browser tests ($page)"
timeout 600 bash -c 'source scripts/node-env.sh
  run_node_tests "page browser tests" tests/browser --import ./tests/page/text-imports.mjs --test-timeout=180000' || status=1
# Alone, after the others: these measure frame rates in a real window, which a busy machine lowers.
# One of them waits out the page's first retry of WebGL2 (2 minutes after it gave way).
echo "== page tests in a real window ($page)"
timeout 900 bash -c 'source scripts/node-env.sh
  run_node_tests "page real-window tests" tests/real-window --import ./tests/page/text-imports.mjs --test-timeout=600000 --test-concurrency=1' || status=1
exit $status
