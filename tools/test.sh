#!/usr/bin/env bash
# Runs every test: the unit tests and the differential tests against CPython,
# on the release build and again on the AddressSanitizer+UBSan build, and
# front/base's unit tests (the threads' heap) under ThreadSanitizer.
#
#   tools/test.sh          the standard libraries and the larger generated
#                          sets on fixed samples (see README.md); what CI runs
#   tools/test.sh --full   every file of every library and set in every test
#                          (TW_FULL=1), and the benchmarks built as well
set -euo pipefail
cd "$(dirname "$0")/.."
bench=OFF
case "${1:-}" in
  "") ;;
  --full) export TW_FULL=1; bench=ON ;;
  *) echo "usage: tools/test.sh [--full]" >&2; exit 2 ;;
esac
# The oracles come through pyenv; make sure it is found even when the
# environment does not put it on PATH.
pyenv_root=${PYENV_ROOT:-${HOME:-/root}/.pyenv}
[ -d "$pyenv_root/bin" ] && export PATH="$pyenv_root/bin:$PATH"
bash tools/setup.sh
# The cores this process may use (nproc follows taskset).
jobs=$(nproc)
# No test runs the benchmarks; a normal run does not build them.
bash tools/build.sh release -DTW_BENCH=$bench
(cd build && ctest --output-on-failure -j "$jobs")
bash tools/build.sh asan
# Under the sanitizers every unit, module and engine suite runs again, with
# the syntax-error corpora through the lint pass. The sanitizer build does
# not register the front end's oracle differentials over whole standard
# libraries and corpora, nor the data-freshness checks (see CMakeLists.txt).
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")
# The threads' heap (lock-free remote frees), which the sanitizer build above
# never runs, under the thread sanitizer: front/base's unit program alone.
bash tools/build.sh tsan
(cd build-tsan && ctest --output-on-failure -j "$jobs")
