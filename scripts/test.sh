#!/usr/bin/env bash
# Runs every test: the native core (plain, then under ASan and UBSan, then fuzzed for 30 s a
# target), the page (logic and browser), the scripts and the build's checks, the Windows build
# under Wine, and that two builds of the screen saver in two folders are the same bytes.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
bash scripts/build.sh || exit 1

failed=()
bash scripts/test-native.sh || failed+=(native)
bash scripts/test-sanitize.sh || failed+=(sanitize)
bash scripts/fuzz.sh 30 || failed+=(fuzz)
bash scripts/test-page.sh || failed+=(page)
bash scripts/test-tooling.sh || failed+=(tooling)
bash scripts/test-windows.sh || failed+=(windows)
bash scripts/test-reproducible.sh || failed+=(reproducible)

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
