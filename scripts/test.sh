#!/usr/bin/env bash
# Sets everything up and runs every test: the plain build, the sanitizer build and the fuzzers.
# Each run fails when it leaves a process of its own behind (scripts/no-leftovers.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
jobs=$(nproc)

# Every folder includes only the folders below it (docs/architecture.md).
scripts/check-layers.py

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/no-leftovers.sh ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# AddressSanitizer and UndefinedBehaviorSanitizer; tests that install the crash reporter's hooks
# or signal handlers carry the label nosan and run in the plain build only.
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDORIN_SANITIZE=ON
# Leak checking is on. The embedded Firebird engine keeps its threads and caches until exit:
# what it allocates for them is suppressed by name, and LeakSanitizer does not follow the dynamic
# thread-local blocks of the engine's libraries (following them makes its tracer crash at exit).
export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/no-leftovers.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE nosan

# Every fuzz target runs 30 seconds under libFuzzer, from a corpus that starts as a copy of its
# seeds (tests/<folder>/seeds/<target>), so the checked-in seeds are never written to.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELDORIN_FUZZ=ON -DVELDORIN_BENCH=OFF "${launcher[@]}"
cmake --build build-fuzz -j "$jobs" --target fuzzers
mapfile -t fuzzers < <(find build-fuzz -type f -name 'fuzz_*' -perm -u+x | sort)
echo "fuzz targets: ${#fuzzers[@]}"
if [ ${#fuzzers[@]} -gt 0 ]; then
  printf '%s\n' "${fuzzers[@]}" | scripts/no-leftovers.sh xargs -P "$jobs" -I{} sh -c \
    'd=$(mktemp -d); s=$(dirname "{}"); s=${s#build-fuzz/}/seeds/$(basename "{}");
     if [ -d "$s" ]; then cp "$s"/* "$d"/; fi; "{}" -max_total_time=30 -rss_limit_mb=2048 "$d" > "$d.log" 2>&1 \
       || { echo "FUZZ FAILURE: {}"; tail -n 60 "$d.log"; exit 1; }; echo "fuzzed {}"'
fi
