#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds the project into DIR.
# With ccache installed, compilations are cached across build folders and checkouts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
launcher=()
if command -v ccache >/dev/null; then
  # Paths relative to the checkout, and the build folder left out of the hash, so another
  # checkout of the same sources finds the same objects.
  export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$dir" -G Ninja "${launcher[@]}" "$@"
cmake --build "$dir" -j "$(nproc)"
