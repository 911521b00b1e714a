#!/usr/bin/env bash
# tools/build.sh [release|asan|tsan|fuzz] [CMAKE-OPTION...]: configures and
# builds into build/, build-asan/, build-tsan/ or build-fuzz/; options after
# the kind go to cmake after the kind's own (tools/test.sh passes
# -DTW_BENCH=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
# The extension module is built against pyenv's CPython 3.12.1 headers; make
# sure pyenv is found even when the environment does not put it on PATH.
pyenv_root=${PYENV_ROOT:-${HOME:-/root}/.pyenv}
[ -d "$pyenv_root/bin" ] && export PATH="$pyenv_root/bin:$PATH"
kind=${1:-release}
targets=()
[ $# -gt 0 ] && shift
case "$kind" in
  release) dir=build; compiler=""; flags=(-DCMAKE_BUILD_TYPE=Release -DTW_BENCH=ON) ;;
  # clang compiles the engine's instrumented -O1 code two to three times
  # faster than GCC (the whole build in about three quarters of the time),
  # with the same sanitizers. Line tables (-g1) are all their reports use.
  asan) dir=build-asan; compiler=clang++
        flags=(-DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-g1) ;;
  # Only front/base and its unit tests (the threads' heap): see CMakeLists.txt.
  tsan) dir=build-tsan; compiler=clang++; targets=(tw_front_base_tests)
        flags=(-DCMAKE_BUILD_TYPE=Debug -DTW_TSAN=ON -DTW_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1
               -DCMAKE_CXX_FLAGS_DEBUG=-g1) ;;
  fuzz) dir=build-fuzz; compiler=clang++; flags=(-DCMAKE_BUILD_TYPE=Release -DTW_FUZZ=ON -DTW_BENCH=OFF) ;;
  *) echo "usage: tools/build.sh [release|asan|tsan|fuzz] [CMAKE-OPTION...]" >&2; exit 2 ;;
esac
# A build folder configured for another compiler starts afresh (cmake
# cannot switch the compiler of an existing one).
if [ -n "$compiler" ]; then
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$compiler\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  flags+=(-DCMAKE_CXX_COMPILER="$compiler")
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
ninja -C "$dir" ${TW_NINJA_FLAGS:-} "${targets[@]}"
