#!/usr/bin/env bash
# Builds and runs the benchmarks of bench/ in the given build folder and
# prints, for every "<what>/<corpus>" benchmark, its speed and how many times
# slower it is than "floor/<corpus>" (a bare simdjson DOM parse of the same
# bytes).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j "$(nproc)" --target benchmarks
for b in "$dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_format=csv ${BENCH_ARGS:-} 2>/dev/null | awk -F, '
    NR == 1 { next }
    {
      name = $1; gsub(/"/, "", name)
      if ($9 != "") { printf "  %-28s failed: %s\n", name, $10; next }
      split(name, part, "/")
      speed[name] = $6; corpus[name] = part[2]; order[++n] = name
      if (part[1] == "floor") floor[part[2]] = $6
    }
    END {
      for (i = 1; i <= n; i++) {
        name = order[i]; mbs = speed[name] / 1e6
        if (name ~ /^floor\//) { printf "  %-28s %9.1f MB/s  (the floor)\n", name, mbs; continue }
        f = floor[corpus[name]]
        if (f > 0 && speed[name] > 0) printf "  %-28s %9.1f MB/s  %5.2fx the floor\n", name, mbs, f / speed[name]
        else printf "  %-28s %9.1f MB/s\n", name, mbs
      }
    }'
done
