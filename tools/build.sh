#!/usr/bin/env bash
# tools/build.sh [release|asan|fuzz]: configures and builds into build/, build-asan/ or build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The extension module is built against pyenv's CPython 3.12.1 headers; make
# sure pyenv is found even when the environment does not put it on PATH.
pyenv_root=${PYENV_ROOT:-${HOME:-/root}/.pyenv}
[ -d "$pyenv_root/bin" ] && export PATH="$pyenv_root/bin:$PATH"
kind=${1:-release}
case "$kind" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  # Line tables (-g1) are all the sanitizers' reports use, and build in about
  # two thirds of the time of full debug information.
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-g1) ;;
  fuzz) dir=build-fuzz; flags=(-DCMAKE_BUILD_TYPE=Release -DTW_FUZZ=ON -DTW_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: tools/build.sh [release|asan|fuzz]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$dir" ${TW_NINJA_FLAGS:-}
