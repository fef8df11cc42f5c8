#!/usr/bin/env bash
# Prints the idle CPU time and peak memory of a ten-second full-screen run under Wine.
# Needs the Windows build (bash scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh
ORVESSA_BUILD_DIR="$PWD/build/windows" node bench/host/idle.mjs "${1:-3}"
