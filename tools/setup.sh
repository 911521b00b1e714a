#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh machine: the Debian
# packages of the toolchain and libraries, and the npm packages of the 3.14
# oracle and the Unicode data. CPython 3.12.1 and 3.13.0 come with the
# machine through pyenv.
set -euo pipefail
cd "$(dirname "$0")/.."
# The oracles come through pyenv; make sure it is found even when the
# environment does not put it on PATH.
pyenv_root=${PYENV_ROOT:-${HOME:-/root}/.pyenv}
[ -d "$pyenv_root/bin" ] && export PATH="$pyenv_root/bin:$PATH"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v node >/dev/null || need+=(nodejs npm)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/pcre2.h ] || need+=(libpcre2-dev)
# The lint pass is compared with flake8 (pyflakes 2.5, pycodestyle 2.10).
[ -d /usr/lib/python3/dist-packages/flake8 ] || need+=(python3-flake8)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

if [ ! -d tools/oracle/node_modules/pyodide ]; then
  (cd tools/oracle && npm ci --no-audit --no-fund --loglevel=error)
fi
# ruff's WebAssembly build: the lint and formatter peer.
if [ ! -d tools/peers/node_modules/@astral-sh/ruff-wasm-nodejs ]; then
  (cd tools/peers && npm ci --no-audit --no-fund --loglevel=error)
fi

for v in 3.11.7 3.12.1 3.13.0; do
  if ! pyenv prefix "$v" >/dev/null 2>&1; then
    echo "setup: CPython $v is missing (pyenv install $v)" >&2
    exit 1
  fi
done
