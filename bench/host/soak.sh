#!/usr/bin/env bash
# Soak of a full-screen run under Wine (ten minutes by default; the argument is minutes).
# Needs the Windows build (bash scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh
ORVESSA_BUILD_DIR="$PWD/build/windows" node bench/host/soak.mjs "${1:-10}"
