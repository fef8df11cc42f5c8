#!/usr/bin/env bash
# The native unit tests once more, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/sanitize): any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORVESSA_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build/sanitize --no-tests=error --output-on-failure -j "$jobs"
