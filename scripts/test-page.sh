#!/usr/bin/env bash
# The night page's tests: the logic in Node (node:test, no browser), then the shipped document in
# headless Chromium (the system's own browser, driven by playwright-core).
set -euo pipefail
cd "$(dirname "$0")/.."
page="${ORVESSA_PAGE:-$PWD/build/native/page/orvessa-night.html}"
if [ ! -f "$page" ]; then
  node page/build.mjs "$page"
fi
export ORVESSA_PAGE="$page"
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund
status=0
echo "== page logic tests"
node --import ./tests/page/text-imports.mjs --test --test-timeout=60000 tests/page/ || status=1
echo "== page browser tests ($page)"
timeout 600 node --import ./tests/page/text-imports.mjs --test --test-timeout=180000 tests/browser/ || status=1
exit $status
