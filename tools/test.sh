#!/usr/bin/env bash
# Runs every test: the unit tests and the differential tests against CPython,
# on the release build and again on the AddressSanitizer+UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
bash tools/build.sh release
(cd build && ctest --output-on-failure -j "$jobs")
bash tools/build.sh asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
