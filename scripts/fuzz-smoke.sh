#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-19 under AddressSanitizer and runs
# each one for a short, bounded time. A crash or a sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f fuzz/CMakeLists.txt ] || exit 0
seconds=${FUZZ_SECONDS:-20}
# clang flags libstdc++'s own use of a deprecated helper (stable_sort's
# temporary buffer) at our call sites; that warning says nothing about our code.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DVORL_FUZZ=ON \
  -DVORL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Wno-deprecated-declarations >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_all
for t in build-fuzz/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  echo "fuzzing $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -max_len=65536 -print_final_stats=0 "$corpus" $seeds 2>build-fuzz/$name.log || {
    tail -60 build-fuzz/$name.log; echo "fuzz target $name failed" >&2; exit 1; }
done
echo "fuzz targets: no crash"
